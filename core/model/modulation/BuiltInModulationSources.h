#pragma once

#include "ModulationSource.h"

namespace Corvane {

// The process-wide sources of the ids that no context provides: tempo, the performance's
// counts, poly legato and the voices' random values (ids 1 to 3, 309 to 313), and the
// patch voice count (314) that the voice modulator sets provide.

// Id 1: the tempo of the data's performance's tempo slot in octaves from 120 BPM.
class ModulationSourceTempo : public GlobalModulationSource<ModulationSourceTempo>
{
public:
    ModulationSourceTempo() : GlobalModulationSource("Tempo") {}
    void GetValue(FourFloats& out, const ModulationSourceData* data, int outputIndex) const noexcept override;
};

// Id 2: notes held in the data's performance.
class ModulationSourceNoteCount : public GlobalModulationSource<ModulationSourceNoteCount>
{
public:
    ModulationSourceNoteCount() : GlobalModulationSource("Performance Note Count") {}
    void GetValue(FourFloats& out, const ModulationSourceData* data, int outputIndex) const noexcept override;
};

// Id 3: voices sounding in all tracks of the data's performance.
class ModulationSourceVoiceCount : public GlobalModulationSource<ModulationSourceVoiceCount>
{
public:
    ModulationSourceVoiceCount() : GlobalModulationSource("Performance Voice Count") {}
    void GetValue(FourFloats& out, const ModulationSourceData* data, int outputIndex) const noexcept override;
};

// Id 309: 1 in the lanes whose note was played legato.
class ModulationSourcePolyLegato : public GlobalModulationSource<ModulationSourcePolyLegato>
{
public:
    ModulationSourcePolyLegato() : GlobalModulationSource("Poly Legato") {}
    void GetValue(FourFloats& out, const ModulationSourceData* data, int outputIndex) const noexcept override;
};

// Ids 310 to 313: the random value k of each lane, drawn when its voice started.
template <int K, typename Derived>
class ModulationSourceRandom : public GlobalModulationSource<Derived>
{
public:
    void GetValue(FourFloats& out, const ModulationSourceData* data, int) const noexcept override
    {
        const VoiceVectorNotes* block = data != nullptr ? data->GetVoiceBlock() : nullptr;
        if (block == nullptr)
            out.fill(0.0f);
        else
            out = block->randomValues[size_t(K)];
    }

protected:
    explicit ModulationSourceRandom(const char* name) : GlobalModulationSource<Derived>(name) {}
};

class ModulationSourceRandom1Unipolar : public ModulationSourceRandom<0, ModulationSourceRandom1Unipolar>
{
public:
    ModulationSourceRandom1Unipolar() : ModulationSourceRandom("Random 1 Unipolar") {}
};

class ModulationSourceRandom2Unipolar : public ModulationSourceRandom<1, ModulationSourceRandom2Unipolar>
{
public:
    ModulationSourceRandom2Unipolar() : ModulationSourceRandom("Random 2 Unipolar") {}
};

class ModulationSourceRandom3Bipolar : public ModulationSourceRandom<2, ModulationSourceRandom3Bipolar>
{
public:
    ModulationSourceRandom3Bipolar() : ModulationSourceRandom("Random 3 Bipolar") {}
};

class ModulationSourceRandom4Bipolar : public ModulationSourceRandom<3, ModulationSourceRandom4Bipolar>
{
public:
    ModulationSourceRandom4Bipolar() : ModulationSourceRandom("Random 4 Bipolar") {}
};

// Id 314: voices sounding in the data's patch.
class PatchVoiceCount : public GlobalModulationSource<PatchVoiceCount>
{
public:
    PatchVoiceCount() : GlobalModulationSource("Patch Voice Count") {}
    void GetValue(FourFloats& out, const ModulationSourceData* data, int outputIndex) const noexcept override;
};

} // namespace Corvane
