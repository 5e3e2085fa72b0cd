#include "AudioThreadManager.h"

#include "ContextWriteLock.h"
#include "EngineContext.h"

namespace Corvane {

void AudioThreadManager::RegisterThreadEditFifo()
{
    auto fifo = std::make_unique<EditTransactionFifo>("thread-local EditTransactionFifo");
    std::lock_guard<std::mutex> lock(registrationMutex);
    currentThreadRing = CurrentRing{serial, fifo.get()};
    threadFifos.push_back(std::move(fifo));
}

void AudioThreadManager::ApplyPendingEdits()
{
    std::lock_guard<std::mutex> lock(registrationMutex);
    Drain(mainFifo);
    for (auto& fifo : threadFifos)
        Drain(*fifo);
    Drain(fallbackFifo);
}

void AudioThreadManager::Drain(EditTransactionFifo& fifo)
{
    EditTransaction edit;
    while (fifo.Pop(edit)) {
        ContextWriteLock writeLock(edit.context);
        if (edit.objectId != 0) {
            // Deletions take the write lock too, so a live object stays alive for the call.
            auto registryLock = ObjectMapLock();
            if (CurrentObjectMap::GetInstance()->FindObject(edit.objectId) == nullptr)
                continue;
        }
        edit.closure();
    }
}

} // namespace Corvane
