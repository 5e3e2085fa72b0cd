#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Thread.h"

namespace Corvane {

class EngineContext;

// A polling job of a thread pool: Run is called once per pass and answers non-zero when it
// did work, so that the pool does not sleep after the pass.
class ThreadPoolJob
{
public:
    virtual ~ThreadPoolJob() = default;
    virtual int Run() = 0;
};

// One thread that runs its registered jobs in repeated passes. It runs while it has jobs.
class ThreadPool : public Thread
{
public:
    ThreadPool(EngineContext* engineContext, const std::string& name, int priority, int schedulingClass,
               int idleSleepMicroseconds);
    ~ThreadPool() override;

    // Jobs run with the pool's mutex held: adding and removing wait for the pass to end,
    // and a job must not add or remove jobs.
    void AddJob(ThreadPoolJob* job);
    void RemoveJob(ThreadPoolJob* job);

    size_t GetNumJobs();
    EngineContext* GetContext() const { return context; }

protected:
    void run() override;

private:
    EngineContext* context;
    int priority;
    int schedulingClass;
    int idleSleepMicroseconds;
    std::vector<ThreadPoolJob*> jobs;
    std::mutex mutex;
};

} // namespace Corvane
