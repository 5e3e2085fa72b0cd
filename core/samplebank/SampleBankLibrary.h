#pragma once

#include "ObjectId.h"

#include <Poco/UUID.h>

#include <string>
#include <vector>

namespace Corvane
{
// What the sample banks ask of the process's sound library. The sound library registers
// itself here once it exists (and leaves before it goes); until then, and in a process
// without one, no collection is marked for preload, no object has a known file path and
// no sound-database record names a bank.
class EngineContext;
class SampleBankManager;

class SampleBankLibrary
{
public:
    virtual ~SampleBankLibrary() = default;

    // Whether the library's collection map holds the bank with its preload flag set.
    virtual bool IsCollectionPreloaded(const ObjectId& bankId) = 0;
    // The file path under which the library keeps the object of the id; empty when none.
    virtual std::string GetFilePath(const ObjectId& id) = 0;
    // The reference_uuid entries of the info of the sound-database record whose UUID is
    // the object's; false when there is no such record.
    virtual bool FindRecordReferences(const Poco::UUID& object, std::vector<std::string>& referenceUuids) = 0;
    // A user bank was installed and registered in the manager; the library records its
    // multisamples. False when it could not: the bank plays, and the library's next start
    // records them. Called with neither the manager's nor the context's lock held.
    virtual bool UserBankInstalled(SampleBankManager& /*manager*/, const ObjectId& /*bankId*/) { return true; }
    // The user bank is about to be removed; the library forgets its multisamples, which
    // only the bank may name (their own ids need not carry the bank's). False when it
    // could not: the bank then stays with its files. Called with neither the manager's
    // nor the context's lock held, the bank still registered.
    virtual bool UserBankRemoving(EngineContext* /*context*/, const ObjectId& /*bankId*/) { return true; }
    // The user bank was removed with its folder; the library forgets its collection.
    // Called with neither the manager's nor the context's lock held.
    virtual void UserBankRemoved(EngineContext* /*context*/, const ObjectId& /*bankId*/) {}

    // The registered library, or null.
    static SampleBankLibrary* Get();
    static void Set(SampleBankLibrary* library);
};
} // namespace Corvane
