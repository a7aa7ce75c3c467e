/*
 * Builds veilprobe's fixed-size window and wires its two buttons. "Send Text" calls the server
 * method TDSServerModule1.Echo over SQLConnection1 with the edit box's text and shows the returned
 * string in an information box. The second button runs the edit box's Latin-1 bytes through a
 * locally built TTransportEncryptFilter. Its caption switches between the encrypt and decrypt
 * labels to record which direction comes next. Host, port and password come from
 * TEchoClientOptions, which FromSettings fills from settings, keeping each default when a key is
 * absent.
 */
#include "filterdemo/client/ClientMain.h"

#include "filters/DSFEncryptClasses.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace filterdemo {

namespace {
const QString EncryptCaption = QStringLiteral("Encrypt Text (Local)");
// The captions also hold the toggle's state: Button2Click compares the button text with
// EncryptCaption to choose the direction.
const QString DecryptCaption = QStringLiteral("Dencrypt Text (Local)");
}  // namespace

TEchoClientOptions TEchoClientOptions::FromSettings(const platform::TSettings& settings)
{
    TEchoClientOptions options;
    options.Host = settings.Get("VeilprobeHost", options.Host);
    options.Port = settings.GetInt("VeilprobePort", options.Port);
    options.Password = settings.Get("VeilprobePassword", options.Password);
    return options;
}

// One byte per character. Characters outside Latin-1 do not survive the round trip through
// FromAnsi.
QByteArray ToAnsi(const QString& text)
{
    return text.toLatin1();
}

QString FromAnsi(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

TForm4::TForm4(const TEchoClientOptions& options)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Remote Client"));
    QFont font = platform::DesignFont("Tahoma", 10);
    font.setPixelSize(13);
    setFont(font);
    setFixedSize(408, 123);
    move(757, 336);

    Label1 = new QLabel(QStringLiteral("Type a a message"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(15, 19, 200, 16);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(15, 38, 251, 24);
    Button1 = new QPushButton(QStringLiteral("Send Text"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(272, 25, 128, 37);
    Button2 = new QPushButton(EncryptCaption, this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(272, 68, 128, 44);
    // The longer caption must fit the designed width.
    QFont smaller = font;
    smaller.setPixelSize(11);
    Button2->setFont(smaller);
    setTabOrder(Edit1, Button1);
    setTabOrder(Button1, Button2);

    SQLConnection1.ConnectionName = "DSCONNECTION";
    SQLConnection1.DriverName = "Remote";
    SQLConnection1.LoginPrompt = false;
    // Host, port and password come from the options; the user name is always "probe".
    SQLConnection1.Params = {"//DelegateConnection=TraceConnection", "DriverName=Remote",
                             "HostName=" + options.Host,           "port=" + std::to_string(options.Port),
                             "User_Name=probe",                     "Password=" + options.Password};

    SqlServerMethod1.SQLConnection = &SQLConnection1;
    SqlServerMethod1.SetServerMethodName("TDSServerModule1.Echo");
    SqlServerMethod1.GetMetadata = false;
    // Index 0 is the input Msg and index 1 is the result. Button1Click reads and writes them by
    // these indexes.
    SqlServerMethod1.Params = {
        {"Msg", platform::TFieldType::ftWideString, platform::TParamType::ptInput, 2000, 0, ""},
        {"ReturnParameter", platform::TFieldType::ftWideString, platform::TParamType::ptResult, 2000, 2000, ""},
    };

    connect(Button1, &QPushButton::clicked, this, [this] { platform::HandleEvent([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { platform::HandleEvent([this] { Button2Click(); }); });
    Created();
}

TForm4::~TForm4() = default;

void TForm4::Button1Click()
{
    // The method name is set again before every call, then Msg is filled, the method runs, and the
    // reply is read from Params[1].
    SqlServerMethod1.SetServerMethodName("TDSServerModule1.Echo");
    SqlServerMethod1.Params[0].AsString = platform::FromQ(Edit1->text());
    SqlServerMethod1.ExecuteMethod();
    platform::MessageDlg("Received: " + SqlServerMethod1.Params[1].AsString, platform::TMsgDlgType::mtInformation);
}

void TForm4::Button2Click()
{
    // Built fresh on each click with the default key that TFilterUnits may have set from settings.
    filters::TTransportEncryptFilter filter;  // the default key, never the server's
    const QByteArray text = ToAnsi(Edit1->text());
    platform::TBytes bytes(text.begin(), text.end());
    // Example: the caption starts as EncryptCaption, so the first click switches it to
    // DecryptCaption and applies ProcessInput. The second click applies ProcessOutput and restores
    // EncryptCaption.
    if (Button2->text() == EncryptCaption) {
        Button2->setText(DecryptCaption);
        bytes = filter.ProcessInput(std::move(bytes));
    } else {
        Button2->setText(EncryptCaption);
        bytes = filter.ProcessOutput(std::move(bytes));
    }
    // The resulting bytes go back into the edit box one byte per character through Latin-1.
    Edit1->setText(FromAnsi(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()))));
}

}  // namespace filterdemo
