#include "ProductBase.h"

#include "Object.h"
#include "ObjectId.h"

#include <algorithm>

namespace Corvane
{
namespace
{
std::atomic<ProductBase*> g_product{nullptr};
} // namespace

ProductBase::ProductBase()
{
    g_product.store(this);
}

ProductBase::~ProductBase()
{
    ProductBase* self = this;
    g_product.compare_exchange_strong(self, nullptr);
}

ProductBase* ProductBase::GetProduct()
{
    return g_product.load();
}

void ProductBase::ResetPreloadState()
{
    std::lock_guard<std::mutex> lock(mutex);
    preloaded = false;
}

bool ProductBase::IsPreloaded()
{
    std::lock_guard<std::mutex> lock(mutex);
    return preloaded;
}

std::shared_ptr<ProductSpecificParams> ProductBase::CreateProductSpecificParams(Performance*)
{
    return nullptr;
}

std::unique_ptr<Object> ProductBase::CreateSettingsObject(EngineContext*)
{
    return nullptr;
}

std::vector<std::shared_ptr<rpcz::service>> ProductBase::CreateProductServices(Server*)
{
    return {};
}

std::shared_ptr<EngineData> ProductBase::CreateEngineData()
{
    return nullptr;
}

void ProductBase::StampRecords(Object* object,
                               google::protobuf::RepeatedPtrField<TavuProtocolMessage::SoundDatabase::Record>& records)
{
    const char* name = object != nullptr ? object->GetName() : nullptr;
    for (int i = 0; i < records.size(); ++i)
    {
        TavuProtocolMessage::SoundDatabase::Record& record = *records.Mutable(i);
        TavuProtocolMessage::ObjectInfo* info = record.mutable_info();
        info->set_collection_name(name != nullptr ? name : "");
        info->set_index_in_collection(uint32_t(i));
        if (record.data_type() == TavuProtocolMessage::SoundDatabase::DATA_TYPE_STEP_SEQUENCER)
            OnStampedRecord(record.SerializeAsString());
    }
}

std::vector<uint8_t> ProductBase::BuildIdentityReply(int deviceId, uint8_t manufacturerId)
{
    constexpr int kMaxCode = 0x3FFF; // two 7-bit data bytes
    const int family = std::clamp(GetIdentityFamilyCode(), 0, kMaxCode);
    const int member = std::clamp(GetIdentityMemberCode(), 0, kMaxCode);
    // Every byte inside a system-exclusive message is a 7-bit data byte.
    return {0x7E,
            uint8_t(deviceId & 0x7F),
            0x06,
            0x02,
            uint8_t(manufacturerId & 0x7F),
            uint8_t(family & 0x7F),
            uint8_t(family >> 7),
            uint8_t(member & 0x7F),
            uint8_t(member >> 7),
            0,
            0,
            0,
            0};
}

bool ProductBase::CheckBankVendor(const ObjectId& bankId)
{
    return bankId.GetVendorKind() != kVendorUser;
}
} // namespace Corvane
