#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Object.h"

namespace Corvane {

class Client;

// What a copy keeps: the stored forms of the copied objects, no references to them, so
// that it survives reconnecting the instrument.
struct ClipboardContent
{
    // Shared by every copied object.
    std::string typeName;
    // A paste offered with another label is refused.
    std::string label;
    // What was copied, for the default undo transaction name.
    std::string name;
    // One stored form per copied object, in copy order.
    std::vector<std::string> buffers;
};

// Copies objects by their stored form and pastes it onto other objects (or as new children
// of them) as undoable changes, optionally as one named undo transaction. On the GUI thread
// only; every object operation of a remote object is a request to the instrument.
class Clipboard
{
public:
    // The client to wait for between making a child and writing into it; may be null.
    explicit Clipboard(Client* client);
    virtual ~Clipboard();
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;

    // A failed copy keeps the previous content.
    bool Copy(Object* object, const std::string& label);
    // Objects of one type; without a name the content is named after the type with "s".
    bool CopyObjects(const std::vector<ObjectReference>& objects, const std::optional<std::string>& name,
                     const std::string& label);
    bool CanPaste(Object* target, const std::string& label) const;
    // Onto targets of the content's type, the copies dealt out in turn (surplus copies go
    // into the siblings after the last target, then into new children); onto one target of
    // another type, as new children. childLimit 0 sets no bound on the children.
    bool Paste(const std::vector<ObjectReference>& targets, bool beginTransaction,
               const std::optional<std::string>& transactionName, int32_t childLimit);

    // Empty without content.
    std::string GetContentTypeName() const;
    const ClipboardContent* GetContent() const { return content.get(); }
    // "Paste <type> '<name>' to '<target>'".
    std::string MakePasteTransactionName(Object* target) const;
    // The object itself when storable, else its nearest storable ancestor; none when there
    // is none.
    static ObjectReference GetStorableObject(Object* object);

private:
    void BeginTransaction(Object* target, const std::optional<std::string>& transactionName) const;
    // Lets the notifications of the new child reach its proxy before it is written.
    void WaitForServer() const;

    Client* const client;
    std::unique_ptr<ClipboardContent> content;
};

} // namespace Corvane
