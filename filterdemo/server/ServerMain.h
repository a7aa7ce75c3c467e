#pragma once

// veilecho's window: it holds the echo server, whose TCP transport passes
// every buffer through "ZLibCompression" and "EncryptionFilter", and lists
// those filters.

#include "platform/forms/Forms.h"
#include "platform/remote/DSServer.h"
#include "platform/remote/DSTCPServerTransport.h"
#include "platform/settings/Settings.h"

class QLabel;
class QListWidget;

namespace filterdemo {

struct TEchoServerOptions {
    int Port = 213;
    std::string BindAddress = "0.0.0.0";
    std::string Key = "417";  // the server key: three decimal digits
    std::string UserName = "probe";
    std::string Password = "veil-demo";

    static TEchoServerOptions FromSettings(const platform::TSettings& settings);
};

class TMainForm : public platform::TForm {
public:
    // Creates the components, completes the filter list and only then starts
    // the server. Raises when the port cannot be listened on.
    explicit TMainForm(const TEchoServerOptions& options = {});
    ~TMainForm() override;

    QLabel* Label1;
    QListWidget* ListBox1;

    platform::TDSServer DSServer1;
    platform::TDSTCPServerTransport DSTCPServerTransport1{DSServer1};
    platform::TDSServerClass DSServerClass1{DSServer1};

    void DSServerClass1GetClass(platform::TDSServerClass& DSServerClass,
                                const platform::TDSClassInfo*& PersistentClass);

protected:
    void FormCreate() override;

private:
    TEchoServerOptions FOptions;
};

}  // namespace filterdemo
