// The entry point of every test program: the main thread is an OLE apartment, as in an application.
#include <gtest/gtest.h>

#include <ole2.h>
#include <windows.h>

int main(int argc, char** argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    testing::InitGoogleTest(&argc, argv);
    if (FAILED(OleInitialize(nullptr)))
        return 2;
    int result = RUN_ALL_TESTS();
    OleUninitialize();
    return result;
}
