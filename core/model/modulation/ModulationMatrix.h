#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ObjectAlias.h"
#include "Parameter.h"
#include "UndoableAction.h"

namespace Corvane {

class Modulation;
class ModulationBase;
class ModulationContext;
class ModulationSourceSelector;
class ModulationTargetParameterDescriptor;

// The numbered routings of one modulation context. Not stored: rebuilt from the
// modulations as they are created.
class ModulationMatrix : public ServerObject, public Object::Listener
{
public:
    class Row : public ServerObject
    {
    public:
        // The id of the modulated object.
        class TargetSelector : public ObjectIdParameter
        {
        public:
            // Moves the row's modulation from one parameter to another, found by their
            // paths; the moved modulation lands at the end of the new target's list.
            class TargetChangeAction : public UndoableAction
            {
            public:
                TargetChangeAction(TargetSelector& selector, int64_t newTargetId);

                bool Perform() override;
                bool Undo() override;

            private:
                EngineContext* context;
                std::string oldTargetPath;
                int32_t oldIndex = -1;
                Value savedIntensity;
                std::string newTargetPath;
                int32_t newIndex = -1;
            };

            // An undoable target change moves the modulation instead of storing an id.
            std::unique_ptr<UndoableAction> CreateValueChangeAction(const Value& value) override;
        };

        Row();
        virtual Modulation* GetRowModulation() const { return nullptr; }
        TargetSelector& GetTargetSelector() { return targetSelector; }

    protected:
        TargetSelector targetSelector;
    };

    // The row of one modulation, which it refers to by id; removes itself when the
    // modulation goes. Built alone, it shows a built-in modulation of the voice code.
    class RowModulation : public Row, public Object::Listener
    {
    public:
        explicit RowModulation(ModulationBase* modulation);
        ~RowModulation() override;
        Modulation* GetRowModulation() const override;
        ModulationBase* GetRowModulationBase() const;
        void ObjectDeleted(Object* object) override;

    protected:
        // Ends every registration with the modulation and its parts while they still exist.
        virtual void StopListening(ModulationBase& modulation);

        ObjectAlias modulationAlias;
        // The modulation while it is alive; its parts are told before they go.
        ModulationBase* watched;
    };

    // The row of a source selector of a modulation processor or process: its target is
    // the selector itself.
    class RowSource : public Row, public Object::Listener
    {
    public:
        explicit RowSource(ModulationSourceSelector* selector);
        ~RowSource() override;
        ModulationSourceSelector* GetRowSelector() const;
        void ObjectDeleted(Object* object) override;

    private:
        ServerObject modulationGroup{"Modulation"};
        ObjectAlias sourceAlias;
        ModulationSourceSelector* watched;
    };

    // The row of a modulation a user created: its target can change, and its target
    // choice follows the modulation's sources.
    class RowDynamic : public RowModulation
    {
    public:
        explicit RowDynamic(Modulation* modulation);
        ~RowDynamic() override;
        void ObjectValueChanged(Object* object, int changeMode) override;

    protected:
        void StopListening(ModulationBase& modulation) override;

    private:
        void UpdateTargetDescriptor();
    };

    ModulationMatrix() : ServerObject("Modulation Matrix") {}
    ~ModulationMatrix() override;

    void AddRow(Row* row);
    void RemoveRow(Row* row);
    // Adds the dynamic row of a modulation created under a parameter.
    void CreateModulation(Modulation* modulation);
    // Adds the fixed row of a built-in modulation of the voice code, its targets chosen in
    // the context.
    void CreateRowModulation(ModulationBase* modulation, ServerObject* target, ModulationContext* context);
    // Adds the row of a source selector of a modulation processor or process.
    void CreateRowSource(ModulationSourceSelector* selector, ModulationContext* context);
};

} // namespace Corvane
