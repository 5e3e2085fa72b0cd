#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <google/protobuf/repeated_field.h>

#include "Database/SoundDatabaseRecord.pb.h"

namespace rpcz
{
class service;
}

namespace Corvane
{
class Engine;
class EngineContext;
class EngineData;
class Object;
class ObjectId;
class Performance;
class ProductSpecificParams;
class Program;
class ProgressItem;
class SampleBank;
class Server;

// The product's own memory for its per-block work: made once by the product, owned by the
// engine, and handed back to the product with every audio block.
class ProductBlockBuffer
{
public:
    virtual ~ProductBlockBuffer() = default;
};

// The product that runs the framework's server side: the one place where the framework
// asks product-specific questions and where a product hooks its work into framework
// operations. A product derives from it; its constructor publishes the instance
// process-wide, and code that finds no product skips the product's part.
class ProductBase
{
public:
    ProductBase();
    virtual ~ProductBase();

    ProductBase(const ProductBase&) = delete;
    ProductBase& operator=(const ProductBase&) = delete;

    // The published product, or null when none exists (the desktop application).
    static ProductBase* GetProduct();

    virtual void InitialiseGlobals() = 0;
    virtual void ResetPreloadState();
    virtual void OnContextCreated(EngineContext* /*context*/) {}
    // While the engine starts: the product sets up the context's audio bus before the
    // voice vectors and patch slots get their memory, and finishes its set-up of the
    // context once its settings are read, before the object server starts.
    virtual void SetUpAudioBus(EngineContext* /*context*/) {}
    virtual void FinishContextSetUp(EngineContext* /*context*/) {}
    virtual std::string GetProductName() = 0;
    virtual std::string GetProductNameCode() { return GetProductName(); }
    virtual std::string GetProductVersion() { return "unknown"; }
    virtual bool ServerHook(Server* /*server*/) { return true; }
    // Whether the object server opens the legacy sample upload; address (loopback) and port come preset.
    virtual bool OpensLegacySampleUpload(std::string& /*bindAddress*/, int& /*port*/) { return false; }
    virtual bool HasPerformanceVectorEG() { return false; }
    virtual bool HasTumbraPhysics() { return false; }
    virtual bool UsesAlternateAmpEgVelocityCurve() { return false; }
    // Engine-side changes of real-time integer parameters glide instead of jumping.
    virtual bool UsesParameterSmoothing() { return false; }
    virtual bool HasMidiConvertPosition() { return true; }
    // Whether "Server Name" follows the network node, and the name for a node.
    virtual bool DerivesServerNameFromNode() { return false; }
    virtual std::string GetServerNameForNode(int /*node*/) { return std::string(); }
    // The created objects are kept by their callers; shared, since their classes belong
    // to the product and are incomplete here.
    virtual std::shared_ptr<ProductSpecificParams> CreateProductSpecificParams(Performance* /*performance*/);
    // The product's own rpc services, registered by the object server after its own.
    virtual std::vector<std::shared_ptr<rpcz::service>> CreateProductServices(Server* /*server*/);
    // Whether the object server admits a client; reason tells a refused client why.
    virtual bool AcceptClient(const std::string& /*clientName*/, const std::string& /*clientVersion*/,
                              std::string& /*reason*/)
    {
        return true;
    }
    virtual bool StampsObjectTimes(int /*dataType*/) { return false; }
    static constexpr int kDefaultUndoLimit = 1000;
    virtual int GetUndoLimit() { return kDefaultUndoLimit; }
    virtual int GetPerformancePoolSetting() { return 0; }
    virtual bool PreloadsSampleData(EngineContext* /*context*/) { return true; }
    virtual bool AllowsStartCacheFill(SampleBank* /*bank*/, bool /*flag*/) { return true; }
    virtual void PreloadProductData(EngineContext* /*context*/, ProgressItem* /*item*/) {}
    virtual void PerformGeneralConversion(EngineContext* /*context*/, std::vector<int64_t>& /*objectIds*/) {}
    virtual std::string GenerateReport(EngineContext* /*context*/, int /*reportType*/) { return std::string(); }
    virtual void PerformDerivedObjectTasks(EngineContext* /*context*/, std::vector<int64_t>& /*objectIds*/,
                                           bool /*update*/)
    {
    }
    virtual int64_t GetExtraPreloadAmount(EngineContext* /*context*/) { return 0; }
    virtual bool HasFilterMacroModifiers() { return false; }
    virtual bool HasEnvelopeMacroModifiers() { return false; }
    virtual bool HasPitchLfoMacroModifiers() { return false; }
    virtual int GetMacroModifierExtra() { return 0; }
    virtual std::shared_ptr<EngineData> CreateEngineData();
    virtual void UpdateEngineData(EngineContext* /*context*/, EngineData* /*data*/) {}
    virtual bool QueuesRealTimeValueChanges() { return false; }
    // The base answers of the next hooks reach the engine's managers, which sit above this
    // library: EngineProductBase gives them; here they act as for an engine that is not running.
    virtual void PublishEngineValue(EngineContext* /*context*/) {}
    // Calibration data of the instrument; a thrown exception is a failed answer.
    virtual bool GetCalibrationData(EngineContext* context, std::string& bytes) = 0;
    virtual bool SetCalibrationData(EngineContext* context, const std::string& bytes) = 0;
    // On the engine side, when the current performance changes from the old one to the new one.
    virtual void OnPerformanceChanged(Performance* /*oldPerformance*/, Performance* /*newPerformance*/) {}
    // On the engine side, when a performance enters a transition slot.
    virtual void OnPerformanceActivated(Performance* /*performance*/) {}
    // On the engine side, when a performance still sounding from its slot is selected again.
    virtual void OnPerformanceReselected(Performance* /*performance*/) {}
    virtual void OnProgramLoaded(Program* /*program*/) {}
    virtual void BeforeProgramReload(Performance* /*performance*/, int /*trackIndex*/, Program* /*program*/) {}
    virtual void AfterProgramReload(Performance* /*performance*/, int /*trackIndex*/, Program* /*program*/) {}
    // Numbers each record of a list by its position and names the object in its info.
    virtual void StampRecords(Object* object,
                              google::protobuf::RepeatedPtrField<TavuProtocolMessage::SoundDatabase::Record>& records);
    virtual void OnStampedRecord(const std::string& /*payload*/) {}
    // The buffer of the per-block hook, asked for once when the engine starts; none in the base.
    virtual std::unique_ptr<ProductBlockBuffer> CreateBlockBuffer(EngineContext* /*context*/) { return nullptr; }
    // Once per audio block on the audio owner thread, after the engine's sub-rate work,
    // with the buffer the engine keeps for the product (null when it made none). It must
    // not allocate, lock or wait.
    virtual void ProcessBlock(EngineContext* /*context*/, ProductBlockBuffer* /*buffer*/) {}
    // True when reply holds the answer to a MIDI identity request for this instrument; a
    // product that gives none leaves the request unanswered.
    virtual bool MakeIdentityReply(Engine* /*engine*/, std::vector<uint8_t>& /*reply*/) { return false; }
    virtual int GetIdentityFamilyCode() = 0;
    virtual int GetIdentityMemberCode() = 0;
    virtual bool HasSystemNumberText() { return false; }
    virtual std::string GetSystemNumberText(int /*number*/) { return std::string(); }
    virtual const char* GetExtraSettingsPath() { return nullptr; }
    virtual void OnSettingsRestoreStarted(int /*first*/, int /*second*/, int /*third*/) {}
    virtual void OnSettingsRestoreCompleted() {}
    virtual uint64_t GetAvailableUserStorageSpace(int /*deviceIndex*/) { return 0; }
    // The product's own settings, which the engine shows below the object server; the
    // engine owns what it answers. None in the base.
    virtual std::unique_ptr<Object> CreateSettingsObject(EngineContext* context);
    virtual bool UsesModulatorListVariant() { return false; }
    // Whether a program read from its stored form then deletes the modulators that its
    // lists queued for deletion while they were read (those left unplaced by their ids).
    virtual bool PurgesQueuedModulatorsAfterRead() { return true; }
    virtual bool EnablesEngineFileSetup() { return true; }
    // False for the banks of users (vendor kind 2 in byte 4 of the bank id).
    virtual bool CheckBankVendor(const ObjectId& bankId);
    virtual int64_t GetSampleDataPreloadAmount(EngineContext* /*context*/) { return 0; }
    virtual void PreloadSampleBanks(EngineContext* /*context*/, ProgressItem* /*item*/,
                                    const std::atomic<bool>& /*cancel*/)
    {
    }

    bool IsPreloaded();

    // The 13 bytes of a universal identity reply between its 0xF0 and 0xF7: device id
    // (the global MIDI channel), manufacturer, then the family and member codes.
    std::vector<uint8_t> BuildIdentityReply(int deviceId, uint8_t manufacturerId);

protected:
    std::mutex mutex;
    bool preloaded = false; // the sample data has been preloaded; guarded by mutex
};
} // namespace Corvane
