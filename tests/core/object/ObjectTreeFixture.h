#pragma once

#include "DefaultsManager.h"
#include "EngineContext.h"
#include "ObjectDirectory.h"
#include "Parameter.h"
#include "Parameter/Value.pb.h"
#include "ServerObject.h"
#include "ServerParameterDescriptor.h"
#include "StorableServerObject.h"
#include "ValueKinds.h"
#include "descriptors/SharedDescriptors.h"

#include <string>

namespace TestTree
{
using namespace Corvane;

// The root of a tree inside an engine context.
class Root : public ServerObject
{
public:
    explicit Root(EngineContext* engineContext) : ServerObject(""), context(engineContext) {}
    EngineContext* GetContext() const override { return context; }

private:
    EngineContext* context;
};

// Resolves full paths from the root, as the object server does.
class Directory : public ObjectDirectory
{
public:
    explicit Directory(ServerObject& treeRoot) : root(treeRoot) {}
    ObjectReference GetObject(const std::string& path) override { return ObjectReference(root.FindObjectByPath(path)); }

private:
    ServerObject& root;
};

// A storable object whose stored form is its "Level" (0 to 100).
class Patch : public StorableServerObject<TavuProtocolMessage::Value, ServerObject, 0>
{
public:
    explicit Patch(const char* name = "") : StorableServerObject(name)
    {
        AddParameter(&level, "Level", &PercentUnsignedDescriptor, IntValue(0), 1);
    }
    ~Patch() override { NotifyDeletedOnce(); }

    int GetFileVersion() const override { return 2; }
    void WriteToMessage(TavuProtocolMessage::Value& message) const override
    {
        message.set_int_value(IntOfValue(level.GetValue()));
    }
    void ReadFromMessage(const TavuProtocolMessage::Value& message) override
    {
        level.SetValue(IntValue(message.int_value()), kChangeModeDirect);
    }
    bool WriteToBuffer(std::string& bytes) const override
    {
        return !failWrites && StorableServerObject::WriteToBuffer(bytes);
    }

    int Level() const { return IntOfValue(level.GetValue()); }
    void SetLevel(int value) { level.SetValue(IntValue(value), kChangeModeDirect); }

    IntParameter level;
    bool failWrites = false;
};

// Numbered patches made and deleted at run time.
class PatchGroup : public DynamicSizeObjectGroupBase
{
public:
    explicit PatchGroup(const char* name) : DynamicSizeObjectGroupBase(name) {}
    ServerObject* CreateChild(int index) override { return new Patch(GetChildName(index)); }
    Patch* PatchAt(int index) const { return dynamic_cast<Patch*>(GetServerChild(index)); }
};

// A context, its directory and a root with one patch "P" and a group "Group".
class Tree
{
public:
    Tree() : root(&context), directory(root), patch("P"), group("Group")
    {
        context.SetObjectDirectory(&directory);
        root.AddChild(&patch);
        root.AddChild(&group);
    }
    ~Tree()
    {
        group.DeleteAllChildObjects();
        context.SetObjectDirectory(nullptr);
    }

    EngineContext context;
    Root root;
    Directory directory;
    Patch patch;
    PatchGroup group;
};
} // namespace TestTree
