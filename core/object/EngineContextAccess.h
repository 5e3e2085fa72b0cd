#pragma once

namespace Corvane {

class ContextLock;
class EngineCallQueue;
class EngineContext;

// What the object templates use of an engine context in their headers, which lie below
// the server and so cannot include the context's own header.
ContextLock* GetContextLock(EngineContext* context);
EngineCallQueue& GetEngineCallQueue(EngineContext& context);

} // namespace Corvane
