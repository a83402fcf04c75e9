// The entry point of every test program: the main thread is an OLE apartment, as in an application, and an
// exception that reaches the application's exception handler without a test expecting it fails the test, and
// a crash in any thread ends the program at once with the exception code.
#include "classlib/ExceptionHandler.h"
#include "classlib/Exceptions.h"
#include "support/CrashGuard.h"
#include "support/Foreground.h"

#include <gtest/gtest.h>

#include <ole2.h>
#include <windows.h>

int main(int argc, char** argv)
{
    navora::testsupport::InstallCrashGuard();
    testing::InitGoogleTest(&argc, argv);
    if (FAILED(OleInitialize(nullptr)))
        return 2;
    classlib::SetExceptionHandler([](std::exception_ptr e) {
        ADD_FAILURE() << "unexpected exception at the application's handler: "
                      << classlib::ToUtf8(classlib::ExceptionMessage(e));
    });
    // Each test runs in a program of its own: what an earlier one left held on the display is let go first.
    testsupport::ReleaseHeldInput();
    int result = RUN_ALL_TESTS();
    OleUninitialize();
    return result;
}
