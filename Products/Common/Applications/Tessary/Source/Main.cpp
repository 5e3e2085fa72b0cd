// The program's entry: runs the application object, then shuts the protobuf runtime
// down once nothing can use it any more.
#include "TessaryApplication.h"

#include <google/protobuf/stubs/common.h>

int main(int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* {
        return new Corvane::Common::TessaryApplication();
    };
    const int exitCode = juce::JUCEApplicationBase::main(argc, (const char**) argv);
    google::protobuf::ShutdownProtobufLibrary();
    return exitCode;
}
