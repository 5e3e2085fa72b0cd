/*
 * Turns integers that count steps of 1/N into parameters read as decimals in a shown unit;
 * constructors take their bounds in that unit, not in steps. A support base carries the text
 * converter and the taper type, the template above it adds the numeric descriptor, and thin
 * subclasses pick N, the unit text and the coarse step. The time classes replace text conversion
 * in both directions, because their unit changes with the size of the value. A second branch gives
 * modulation a range apart from the value's own and ends in a tuning counted in cents but read in
 * semitones.
 */
#pragma once

#include <cmath>
#include <memory>
#include <string>

#include "ParameterControlTaper.h"
#include "ParameterStorageConverter.h"
#include "ParameterTextConverter.h"
#include "ServerParameterDescriptor.h"

namespace Corvane {

// What every descriptor of integers counting 1/N of a shown unit embeds: its decimal text
// converter and the exponential taper that N's descriptors may build.
template <int N>
class ScaledValueParameterDescriptorSupport
{
public:
    static constexpr int kScale = N;

    // Ties the converter's divisor to N, so text and steps agree on the step size: with N = 10 the
    // value 125 stands for 12.5.
    class DefaultParameterTextConverter : public DecimalNumberParameterTextConverter
    {
    public:
        explicit DefaultParameterTextConverter(bool showPlusSign) : DecimalNumberParameterTextConverter(N, showPlusSign)
        {
        }
    };

    // Break points at quarters of the travel, exponential in (value + 1) between the shown
    // bottom a and top b; a range across 0 bends each side toward 0 on its own.
    class ExpPiecewiseControlTaper : public PiecewiseLinearParameterControlTaper
    {
    public:
        // bottom and top are in shown units, as LinearTimeParameterDescriptor passes its seconds
        // here unscaled. Step counts in their place would bend the curve over a range N times too
        // wide.
        ExpPiecewiseControlTaper(const ParameterDescriptor& descriptor, float bottom, float top, float base,
                                 float divisor = 1.0f);
    };

    // The descriptor's integer limit of a shown bound.
    static int32_t ToSteps(float shown) { return int32_t(std::lroundf(shown * float(N))); }

protected:
    // Protected, so the support part exists as a base of a descriptor and not on its own.
    explicit ScaledValueParameterDescriptorSupport(bool showPlusSign) : defaultTextConverter(showPlusSign) {}

    // Lives in a base that the descriptor templates list before their descriptor base, so it is
    // constructed first and destroyed last. With the bases swapped, a pointer to it handed over
    // during construction would refer to an object not yet built.
    DefaultParameterTextConverter defaultTextConverter;
};

// A numeric integer of 1/N steps, shown with decimals and stored as a float in shown units.
template <int N>
class ScaledValueParameterDescriptor : public ScaledValueParameterDescriptorSupport<N>, public BasicParameterDescriptor
{
public:
    // Bounds are given in shown units: with N = 10, a range of 0 to 5 becomes the integers 0 to
    // 50. A caller that scales them first would widen the range N times.
    ScaledValueParameterDescriptor(const char* name, float bottom, float top, bool withIntensityDescriptor,
                                   bool realTime, const ParameterStorageConverter* storageConverter = nullptr);

    // N steps make one whole shown unit, whatever the resolution. Subclasses override this where
    // one unit is too large or too small a jump.
    int32_t GetCoarseStep() const override { return N; }

protected:
    // For classes whose sign display does not follow the bottom of the range.
    ScaledValueParameterDescriptor(const char* name, float bottom, float top, bool withIntensityDescriptor,
                                   bool realTime, const ParameterStorageConverter* storageConverter, bool showPlusSign);
};

template <int N>
class CentsParameterDescriptorTemplate : public ScaledValueParameterDescriptor<N>
{
public:
    using ScaledValueParameterDescriptor<N>::ScaledValueParameterDescriptor;
    // Ten cents at any scale: 10 steps for N = 1, 100 steps for N = 10.
    int32_t GetCoarseStep() const override { return 10 * N; }
    std::string GetUnitText() const override { return "cents"; }
};

template <int N>
class PercentParameterDescriptorBase : public ScaledValueParameterDescriptor<N>
{
public:
    using ScaledValueParameterDescriptor<N>::ScaledValueParameterDescriptor;
    // Hundredths move by 100 steps, which is 1 %. The other scales move by 10 steps, which is 1 %
    // for tenths but 10 % for whole percents.
    int32_t GetCoarseStep() const override { return N == 100 ? 100 : 10; }
    std::string GetUnitText() const override { return "%"; }
};

// Whole percents.
class PercentParameterDescriptor : public PercentParameterDescriptorBase<1>
{
public:
    // Passes no storage converter, so the base constructor receives its null default; the two
    // finer percent classes do the same.
    PercentParameterDescriptor(const char* name, float bottomPercent, float topPercent, bool withIntensityDescriptor,
                               bool realTime)
        : PercentParameterDescriptorBase<1>(name, bottomPercent, topPercent, withIntensityDescriptor, realTime)
    {
    }
};

// Tenths of a percent.
class PercentTenthsParameterDescriptor : public PercentParameterDescriptorBase<10>
{
public:
    // Bounds stay in percent here too: -100 and 100 become -1000 and 1000 steps.
    PercentTenthsParameterDescriptor(const char* name, float bottomPercent, float topPercent,
                                     bool withIntensityDescriptor, bool realTime)
        : PercentParameterDescriptorBase<10>(name, bottomPercent, topPercent, withIntensityDescriptor, realTime)
    {
    }
};

// Hundredths of a percent.
class PercentHundredthsParameterDescriptor : public PercentParameterDescriptorBase<100>
{
public:
    // At this resolution 100 % is 10000 steps, so a raw value is a hundred times the percentage
    // shown.
    PercentHundredthsParameterDescriptor(const char* name, float bottomPercent, float topPercent,
                                         bool withIntensityDescriptor, bool realTime)
        : PercentParameterDescriptorBase<100>(name, bottomPercent, topPercent, withIntensityDescriptor, realTime)
    {
    }
};

class FrameRateParameterDescriptor : public ScaledValueParameterDescriptor<100>
{
public:
    using ScaledValueParameterDescriptor<100>::ScaledValueParameterDescriptor;
    // Ten steps of 1/100 move the rate by 0.1, where the inherited step would move it by a whole
    // unit.
    int32_t GetCoarseStep() const override { return 10; }
};

// Times of 1/N second whose control travel is exponential (base 3) over the range.
template <int N>
class LinearTimeParameterDescriptor : public ScaledValueParameterDescriptor<N>
{
public:
    // The taper gets the same bounds in seconds as the base. It is a member, so it is built after
    // the base part of the *this it receives.
    LinearTimeParameterDescriptor(const char* name, float bottomSeconds, float topSeconds, bool withIntensityDescriptor,
                                  bool realTime)
        : ScaledValueParameterDescriptor<N>(name, bottomSeconds, topSeconds, withIntensityDescriptor, realTime),
          taper(*this, bottomSeconds, topSeconds, kTaperBase)
    {
    }

    const ParameterControlTaper* GetControlTaper() const override { return &taper; }

    // Halves of a second show as seconds from 1 s up ("5 sec") and as milliseconds below
    // ("500 msec").
    int32_t GetMaxTextLength() const override
    {
        // With N = 2 the text carries its own unit and varies in form, so no length is given;
        // other scales keep the inherited figure.
        return N == 2 ? 0 : ScaledValueParameterDescriptor<N>::GetMaxTextLength();
    }
    std::string GetUnitText() const override
    {
        // Empty for halves of a second because "sec" or "msec" is already part of the converted
        // text; a unit here as well would name it twice.
        return N == 2 ? std::string() : ScaledValueParameterDescriptor<N>::GetUnitText();
    }
    void ConvertValueToText(std::string& out, const Value& value) const override
    {
        // Decided at compile time, so for another N the seconds branch is dropped and SecondsText
        // need not be instantiated for it.
        if constexpr (N == 2)
            out = SecondsText(value, N);
        else
            ScaledValueParameterDescriptor<N>::ConvertValueToText(out, value);
    }
    void ConvertTextToValue(Value& out, const std::string& text) const override
    {
        if constexpr (N == 2) {
            // ParseSeconds is told the scale but not the range, so its result has to be clipped
            // here before it leaves the method.
            out = ParseSeconds(text, N);
            this->ClipValue(out);
        } else {
            ScaledValueParameterDescriptor<N>::ConvertTextToValue(out, text);
        }
    }

    // Static and given the scale as an argument, so this pair depends on no descriptor's state.
    // With 2 steps per second, the value 10 is 5 seconds and 1 is 500 milliseconds.
    static std::string SecondsText(const Value& value, int32_t stepsPerSecond);
    static Value ParseSeconds(const std::string& text, int32_t stepsPerSecond);

private:
    static constexpr float kTaperBase = 3.0f;
    // Held by value, so the pointer from GetControlTaper stays valid exactly as long as the
    // descriptor does.
    typename ScaledValueParameterDescriptorSupport<N>::ExpPiecewiseControlTaper taper;
};

// Suppresses implicit instantiation of the non-inline members for N = 2; one source file must hold
// the matching explicit instantiation or linking fails.
extern template class LinearTimeParameterDescriptor<2>;

// Milliseconds shown as seconds from 1 s up ("1.5 sec") and as milliseconds below ("250 msec").
class LagTimeParameterDescriptor : public LinearTimeParameterDescriptor<1000>
{
public:
    using LinearTimeParameterDescriptor<1000>::LinearTimeParameterDescriptor;

    int32_t GetCoarseStep() const override { return 1000; }
    // The base tests for N == 2, so at 1000 steps per second it would take the plain decimal path.
    // This override, the unit text and both conversions therefore belong together: dropping one
    // would mix the two text forms.
    int32_t GetMaxTextLength() const override { return 0; }
    std::string GetUnitText() const override { return std::string(); }
    void ConvertValueToText(std::string& out, const Value& value) const override;
    // Must accept what ConvertValueToText writes, in both units: "1.5 sec" is 1500 steps and "250
    // msec" is 250.
    void ConvertTextToValue(Value& out, const std::string& text) const override;
};

// An integer descriptor whose modulations span a range of their own.
class ExtendedModulationParameterDescriptor : public BasicParameterDescriptor
{
public:
    // minimum and maximum bound the value itself, and the modulation pair is kept beside them; all
    // four are integer steps, not shown units.
    ExtendedModulationParameterDescriptor(const char* name, int32_t minimum, int32_t maximum, int32_t modulationMinimum,
                                          int32_t modulationMaximum, const ParameterTextConverter* textConverter,
                                          const ParameterStorageConverter* storageConverter,
                                          bool withIntensityDescriptor, bool realTime);
    ~ExtendedModulationParameterDescriptor() override;

    int32_t GetModulationRangeMinimum() const override { return modulationMinimum; }
    int32_t GetModulationRangeMaximum() const override { return modulationMaximum; }
    // Reads the same pointer that GetModulationIntensityDescriptor returns, so the two always
    // agree: no intensity descriptor means no modulation and a null result there.
    bool CanModulate() const override { return intensity != nullptr; }
    ParameterDescriptor* GetModulationIntensityDescriptor() const override { return intensity.get(); }

protected:
    // The intensity descriptor must see the modulation range, so it is made after it.
    void SetIntensityDescriptor(std::unique_ptr<ModulationIntensityParameterDescriptor> descriptor);

private:
    int32_t modulationMinimum;
    int32_t modulationMaximum;
    // Owned here and destroyed with this descriptor, so pointers taken from
    // GetModulationIntensityDescriptor must not outlive it.
    std::unique_ptr<ModulationIntensityParameterDescriptor> intensity;
};

// Combines the 1/N support with the separate modulation range. The support comes first among the
// bases, so its text converter exists before the descriptor base is constructed.
template <int N>
class ExtendedModulationScaledValueParameterDescriptor : public ScaledValueParameterDescriptorSupport<N>,
                                                         public ExtendedModulationParameterDescriptor
{
public:
    // All four bounds are in shown units, unlike the integer bounds of
    // ExtendedModulationParameterDescriptor.
    ExtendedModulationScaledValueParameterDescriptor(const char* name, float bottom, float top, float modulationBottom,
                                                     float modulationTop, const ParameterTextConverter* textConverter,
                                                     bool withIntensityDescriptor, bool realTime);
};

// Declared without a body, so a scale that has no specialisation is an incomplete type and fails
// to compile when an object of it is made.
template <int N>
class PitchTuneParameterDescriptorTemplate;

// A tuning in cents shown in semitones.
template <>
class PitchTuneParameterDescriptorTemplate<1> : public ExtendedModulationScaledValueParameterDescriptor<1>
{
public:
    class ParameterTextConverter : public DecimalNumberParameterTextConverter
    {
    public:
        // Divides by 100 although the class around it has N = 1: the value counts cents and the
        // text gives semitones, so 150 stands for 1.5.
        explicit ParameterTextConverter(bool showPlusSign) : DecimalNumberParameterTextConverter(100, showPlusSign) {}
        std::string GetUnitText() const override { return "semitones"; }
    };

    // Its taper widens the middle: flat zones at one octave up and down.
    class PitchTuneModulationIntensityParameterDescriptor : public ModulationIntensityParameterDescriptor
    {
    public:
        class ControlTaper : public PiecewiseLinearParameterControlTaper
        {
        public:
            explicit ControlTaper(const ParameterDescriptor& intensity);
        };

        explicit PitchTuneModulationIntensityParameterDescriptor(ParameterDescriptor* target);
        // Replaces the inherited taper with the member built for this intensity descriptor; the
        // pointer is good for the descriptor's lifetime.
        const ParameterControlTaper* GetControlTaper() const override { return &taper; }

    private:
        ControlTaper taper;
    };

    PitchTuneParameterDescriptorTemplate(const char* name, float bottomCents, float topCents,
                                         float modulationBottomCents, float modulationTopCents,
                                         bool withIntensityDescriptor);

    // 100 cents, one semitone, which is one whole unit of the text shown.
    int32_t GetCoarseStep() const override { return 100; }

private:
    // A member, so it is constructed after all the bases; its converter methods must not be called
    // from a base constructor.
    ParameterTextConverter pitchText;
};

// The constructors are declared here without bodies, so each scale in use needs an explicit
// instantiation in a source file. A new N has to be added both there and to this list.
extern template class ScaledValueParameterDescriptorSupport<1>;
extern template class ScaledValueParameterDescriptorSupport<2>;
extern template class ScaledValueParameterDescriptorSupport<10>;
extern template class ScaledValueParameterDescriptorSupport<100>;
extern template class ScaledValueParameterDescriptorSupport<1000>;
extern template class ScaledValueParameterDescriptor<1>;
extern template class ScaledValueParameterDescriptor<2>;
extern template class ScaledValueParameterDescriptor<10>;
extern template class ScaledValueParameterDescriptor<100>;
extern template class ScaledValueParameterDescriptor<1000>;
extern template class ExtendedModulationScaledValueParameterDescriptor<1>;

} // namespace Corvane
