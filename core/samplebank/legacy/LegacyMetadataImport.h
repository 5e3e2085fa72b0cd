#pragma once

#include "ObjectId.h"

#include <array>
#include <cstdint>
#include <string>

namespace Corvane
{
class SampleBankOstvari;

// Sounds of the older instrument name multisamples by the old bank's numbering. When an
// uploaded bank is saved, the old bank's metadata file is matched against the upload by
// multisample name, and "MultiSampleRemapTable" beside the bank's metadata translates each
// old reference into the new multisample's UUID and channel select.

constexpr const char* kLegacyRemapTableName = "MultiSampleRemapTable";

// <internal>/MeridoxSampleBankMetaData/Bank<L>/BankMetaData.img, L the legacy number.
std::string GetLegacyMetadataPath(int32_t bankNumber);
// "TAVU", eight zeros, "MS", a zero, and the reference bank's low byte x 2 + stereo.
std::array<uint8_t, 16> MakeLegacyReferenceUuid(int32_t bankNumber, bool stereo);

// The multisample whose trimmed name equals the trimmed name, else the first that begins
// with it; the maker word and zeros when none matches. The drum variant searches the last
// drumCount multisamples only.
ObjectId FindMultiSampleByName(const SampleBankOstvari& bank, const std::string& name);
ObjectId FindDrumMultiSampleByName(const SampleBankOstvari& bank, int drumCount, const std::string& name);

// Reads the old metadata file of the bank and writes the remap table into the folder of
// bankMetadataPath. False when nothing was written: a missing or damaged old file, or a
// table that could not be written (none of which the upload client is told).
bool ImportLegacyMetadata(const SampleBankOstvari& bank, int drumCount, int32_t bankNumber,
                          const std::string& bankMetadataPath);
} // namespace Corvane
