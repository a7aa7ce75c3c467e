#pragma once

// veilprobe's window: sends the edit box's text to veilecho's Echo and shows
// the answer, or scrambles and unscrambles the text locally.

#include "platform/forms/Forms.h"
#include "platform/remote/SQLConnection.h"
#include "platform/settings/Settings.h"

#include <QByteArray>

class QLabel;
class QLineEdit;
class QPushButton;

namespace filterdemo {

struct TEchoClientOptions {
    std::string Host = "localhost";
    int Port = 213;
    std::string Password = "veil-demo";

    static TEchoClientOptions FromSettings(const platform::TSettings& settings);
};

// Text to bytes and back in the code page that stands in for the system's
// ANSI code page: ISO-8859-1 (every byte is one character and back).
QByteArray ToAnsi(const QString& text);
QString FromAnsi(const QByteArray& bytes);

class TForm4 : public platform::TForm {
public:
    explicit TForm4(const TEchoClientOptions& options = {});
    ~TForm4() override;

    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* Button1;
    QPushButton* Button2;

    platform::TSQLConnection SQLConnection1;
    platform::TSqlServerMethod SqlServerMethod1;

    void Button1Click();
    void Button2Click();
};

}  // namespace filterdemo
