/*
 * Builds veilecho's window and its echo server. The options come from settings, and the
 * constructor sets up the TCP transport, the session class and a login check. FormCreate then adds
 * the keyed encryption filter after the compression filter and shows the whole chain in the list
 * box. The server is started only at the end of the constructor and is stopped by the destructor.
 * Each session gets its echo module's descriptor through DSServerClass1GetClass.
 */
#include "filterdemo/server/ServerMain.h"

#include "filterdemo/server/ServerModule.h"
#include "filters/DSFEncryptClasses.h"

#include <QLabel>
#include <QListWidget>

namespace filterdemo {

// Each missing setting keeps the value from the struct, so an empty settings store gives port 213
// and the other built-in values.
TEchoServerOptions TEchoServerOptions::FromSettings(const platform::TSettings& settings)
{
    TEchoServerOptions options;
    options.Port = settings.GetInt("VeilechoPort", options.Port);
    options.BindAddress = settings.Get("VeilechoBindAddress", options.BindAddress);
    options.Key = settings.Get("VeilechoKey", options.Key);
    options.UserName = settings.Get("VeilechoUser", options.UserName);
    options.Password = settings.Get("VeilechoPassword", options.Password);
    return options;
}

TMainForm::TMainForm(const TEchoServerOptions& options) : FOptions(options)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Remote Server with Filters"));
    QFont font = platform::DesignFont("Tahoma", 8);
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(249, 190);
    move(0, 0);

    Label1 = new QLabel(QStringLiteral("Registered Filters:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(32, 29, 150, 13);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(24, 48, 193, 73);

    DSServer1.AutoStart = true;
    DSServer1.HideDSAdmin = false;
    DSTCPServerTransport1.Port = options.Port;
    DSTCPServerTransport1.BindAddress = options.BindAddress;
    DSTCPServerTransport1.PoolSize = 0;
    DSTCPServerTransport1.BufferKBSize = 32;
    DSTCPServerTransport1.PortSetting = "VeilechoPort";
    DSTCPServerTransport1.Filters.AddFilter("ZLibCompression");
    DSServerClass1.LifeCycle = "Session";
    DSServerClass1.OnGetClass = [this](platform::TDSServerClass& sender, const platform::TDSClassInfo*& persistent) {
        DSServerClass1GetClass(sender, persistent);
    };
    // The user name and password of every connection are checked; the
    // password is compared, never logged or shown.
    DSServer1.OnConnect = [user = options.UserName, password = options.Password](
                              const platform::TDSConnectParams& params) {
        // A name absent from the connect parameters reads as empty text, so it matches only when
        // the configured value is itself empty.
        const auto given = [&](const char* name) {
            const auto found = params.find(name);
            return found == params.end() ? std::string() : found->second;
        };
        if (given("User_Name") != user || given("Password") != password)
            throw platform::EDSServerError("The user name or password is not valid for this server.");
    };

    // Must stay ahead of Loaded(): the encryption filter that FormCreate adds has to be in the
    // chain before the server can start.
    Created();
    // Only now, with the filter list complete, may connections come in.
    DSServer1.Loaded();
}

TMainForm::~TMainForm()
{
    DSServer1.Stop();
}

void TMainForm::DSServerClass1GetClass(platform::TDSServerClass&, const platform::TDSClassInfo*& PersistentClass)
{
    PersistentClass = &TDSServerModule1::ClassInfo();
}

void TMainForm::FormCreate()
{
    // A negative index means no filter is registered under that id.
    const int index = DSTCPServerTransport1.Filters.AddFilter(filters::EncryptionFilterId);
    if (index < 0)
        throw platform::EDSServerError("The filter EncryptionFilter is not registered");
    DSTCPServerTransport1.Filters.GetFilter(index).SetParameterValue("Key", FOptions.Key);
    // Lists the chain in its own order, so the list box reads ZLibCompression and then
    // EncryptionFilter.
    for (int i = 0; i < DSTCPServerTransport1.Filters.Count(); ++i)
        ListBox1->addItem(platform::ToQ(DSTCPServerTransport1.Filters.GetFilter(i).Id()));
}

}  // namespace filterdemo
