/*
 * Calls the registered jobs in turn on one thread, holding the mutex for a whole pass and sleeping
 * only after a pass in which no job did work. AddJob starts the thread when it is not running, and
 * removing the last job stops it.
 */
#include "ThreadPool.h"

#include <algorithm>
#include <exception>

#include "EngineContext.h"

namespace Corvane {

ThreadPool::ThreadPool(EngineContext* engineContext, const std::string& name, int threadPriority,
                       int threadSchedulingClass, int idleSleep)
    : Thread(name),
      context(engineContext),
      priority(threadPriority),
      schedulingClass(threadSchedulingClass),
      idleSleepMicroseconds(idleSleep)
{
}

ThreadPool::~ThreadPool()
{
    // The thread uses the jobs and the mutex, so it has to stop before they are destroyed.
    Stop(kDefaultStopTimeoutMs);
}

void ThreadPool::AddJob(ThreadPoolJob* job)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The pool keeps a bare pointer and does not own the job, which must outlive its registration.
    // A job added twice runs twice per pass, and RemoveJob takes out one entry.
    jobs.push_back(job);
    if (!IsRunning())
        Start(priority, schedulingClass, -1);
}

void ThreadPool::RemoveJob(ThreadPoolJob* job)
{
    bool empty = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = std::find(jobs.begin(), jobs.end(), job);
        if (found != jobs.end())
            jobs.erase(found);
        empty = jobs.empty();
    }
    // Outside the mutex: the thread's last pass takes it.
    if (empty)
        Stop(kDefaultStopTimeoutMs);
}

size_t ThreadPool::GetNumJobs()
{
    std::lock_guard<std::mutex> lock(mutex);
    return jobs.size();
}

void ThreadPool::run()
{
    if (context != nullptr)
        context->GetAudioThreadManager().RegisterThreadEditFifo();
    try {
        while (!ShouldStop()) {
            int worked = 0;
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (ThreadPoolJob* job : jobs)
                    worked |= job->Run();
            }
            if (worked == 0)
                Thread::Sleep(idleSleepMicroseconds / 1000); // below 1000: a yield
        }
    } catch (const std::exception&) {
        // A failing job ends the pool's thread.
    }
}

} // namespace Corvane
