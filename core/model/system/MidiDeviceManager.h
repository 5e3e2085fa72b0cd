#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/ptr_container/ptr_vector.hpp>

#include "MidiDeviceType.h"

namespace Corvane {

// The MIDI device types of one engine context: the "Dummy" type of the framework and the
// platform's types that the product adds, one of them the default that device selectors
// use (the dummy until another is made default). It takes no lock of its own; types are
// added while the context starts.
class MidiDeviceManager
{
public:
    MidiDeviceManager();
    ~MidiDeviceManager();
    MidiDeviceManager(const MidiDeviceManager&) = delete;
    MidiDeviceManager& operator=(const MidiDeviceManager&) = delete;

    // Takes the type; a null type is refused with boost::bad_pointer and changes nothing.
    // The type's lists are refreshed first.
    void AddDeviceType(MidiDeviceType* type, bool makeDefault);
    void AddDeviceType(std::unique_ptr<MidiDeviceType> type, bool makeDefault)
    {
        AddDeviceType(type.release(), makeDefault);
    }

    MidiDeviceType* GetDefaultType() const { return defaultType; }
    MidiDeviceType* GetDummyType() const { return dummyType.get(); }
    int GetNumDeviceTypes() const { return int(types.size()); }
    MidiDeviceType* GetDeviceType(int index) const;
    // The added type of that name, else null.
    MidiDeviceType* FindDeviceType(const std::string& name) const;

private:
    boost::ptr_vector<MidiDeviceType> types;
    std::unique_ptr<MidiDeviceType> dummyType;
    MidiDeviceType* defaultType;
};

// Each byte as two lower-case hexadecimal digits, separated by one space; for diagnostics.
void FormatMidiBytesHex(const uint8_t* bytes, int32_t count, std::string& text);

// The product of two 2x2 matrices stored row by row: result = left x right.
struct Matrix2x2
{
    float m00 = 0.0f;
    float m01 = 0.0f;
    float m10 = 0.0f;
    float m11 = 0.0f;
};
Matrix2x2 Multiply2x2(const Matrix2x2& left, const Matrix2x2& right);

} // namespace Corvane
