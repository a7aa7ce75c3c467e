#pragma once

#include "platform/forms/Forms.h"
#include "platform/forms/Thread.h"

#include <QApplication>
#include <QTest>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace platform::testing {

// Runs the event loop and the work handed to the main thread until `done`
// holds; false when it does not within the patience.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds patience = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        TThread::CheckSynchronize();
        QTest::qWait(5);
    }
    return true;
}

// Records message boxes instead of showing them.
struct TMessageBoxes {
    struct TBox {
        std::string Text;
        TMsgDlgType Type;
    };
    TMessageBoxes()
    {
        SetMessageBoxHook([this](const std::string& text, TMsgDlgType type) { Shown.push_back({text, type}); });
    }
    ~TMessageBoxes() { SetMessageBoxHook(nullptr); }
    std::vector<TBox> Shown;
};

}  // namespace platform::testing
