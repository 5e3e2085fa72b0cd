// The library's tasks on sounds that the engine may be playing: refreshing the programs
// inside stored performances, the product's conversions and its report.

#include <algorithm>
#include <limits>

#include "EngineContext.h"
#include "ProductBase.h"
#include "SoundLibrary.h"
#include "SoundLibraryProgress.h"

namespace Corvane {

bool SoundLibrary::UpdateProgramInPerformance(EngineContext* context, const RowIdSet& ids, bool /*makeBackup*/,
                                              UpdateProgramInPerformanceResult& /*result*/)
{
    if (!IsCountableRowIdSet(ids))
        return false;
    const RowIdSet existing = GetExistingRows(ids);
    ScopedProgressItem progress(context, "Update program in performance",
                                int32_t(std::min<uint64_t>(existing.Count(), std::numeric_limits<int32_t>::max())));
    // The performances come from the context's performance pool, which this framework does
    // not have yet: every id is one that the pool cannot load, and is skipped without entry.
    existing.ForEachValue([&](int64_t) { progress.Advance(1); });
    FinalizeImport(context);
    NotifySoundsChangedForIds(ids);
    return true;
}

bool SoundLibrary::PerformSoundConversionTasks(EngineContext* context, RowIdSet& ids, int32_t type)
{
    ids.Clear();
    std::vector<int64_t> changed;
    if (ProductBase* product = ProductBase::GetProduct()) {
        if (type == 0)
            product->PerformGeneralConversion(context, changed);
        else if (type == 1 || type == 2)
            product->PerformDerivedObjectTasks(context, changed, type == 2);
    }
    for (const int64_t id : changed)
        ids.Insert(id);
    if (!ids.IsEmpty()) {
        FinalizeImport(context);
        NotifySoundsChanged(ids);
    }
    return true;
}

bool SoundLibrary::GenerateReport(EngineContext* context, std::string& text, int32_t reportType)
{
    ProductBase* product = ProductBase::GetProduct();
    text = product != nullptr ? product->GenerateReport(context, reportType) : std::string();
    return true;
}

} // namespace Corvane
