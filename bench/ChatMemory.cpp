// The resident memory of a chat server holding 1,000 idle logged-in
// clients. The server runs in a child process of its own, so that only its
// memory is measured.

#include "QuietCallback.h"
#include "chat/client/ChatClientProxy.h"
#include "chat/engine/ChatDataModule.h"
#include "chat/server/ChatServerContainer.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace platform;

namespace {

// Each client holds its own connection and its own thread in the login call, so 1,000 sockets are
// open on each side.
constexpr int Clients = 1000;
// The pass mark for the server's resident size; the kB reading is divided by 1024, so 204800 kB
// gives 200.0 MB, which still counts as met because the test is <=.
constexpr double TargetMb = 200;

// Parses the VmRSS line of /proc/<pid>/status: for "VmRSS:   12345 kB", stol skips the spaces and
// stops at " kB", giving 12345. It returns -1 if the file or the line is missing.
long ResidentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}


// The child: a roomkeeper without windows. Reports its port, serves until
// its stdin closes.
int Serve(int reportFd, int stopFd)
{
    chat::TChatServer registry;
    chat::TChatServerOptions options;
    options.TcpPort = 0;
    options.HttpPort = 0;
    options.BindAddress = "127.0.0.1";
    chat::TServerContainer2 container(options);
    registry.CreateRoom("lobby");
    // Port 0 lets the system choose the port. The chosen port goes to the parent as the raw bytes
    // of an int.
    const int port = container.DSTCPServerTransport1.BoundPort();
    if (::write(reportFd, &port, sizeof port) != sizeof port)
        return 1;
    char byte;
    // Returns only when every write end of the stop pipe is closed. That is why each process
    // closes the ends it does not use after the fork.
    while (::read(stopFd, &byte, 1) > 0) {
    }
    registry.TerminateRoom("lobby");
    return 0;
}

}  // namespace

int main()
{
    // Raises the soft open-file limit to the hard limit before the fork, so the child server
    // inherits it too.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    int report[2], stop[2];
    if (::pipe(report) != 0 || ::pipe(stop) != 0)
        return 1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        ::close(stop[1]);
        return Serve(report[1], stop[0]);
    }
    ::close(report[1]);
    ::close(stop[0]);
    int port = 0;
    if (::read(report[0], &port, sizeof port) != sizeof port)
        return 1;
    // Taken before any client connects, as the idle figure.
    const long idleServerKb = ResidentKb(child);

    std::vector<std::unique_ptr<TSQLConnection>> connections;
    std::vector<std::thread> stays;
    for (int i = 0; i < Clients; ++i) {
        auto connection = std::make_unique<TSQLConnection>();
        connection->Params = {"HostName=127.0.0.1", "Port=" + std::to_string(port)};
        connection->Open();
        // Each login runs on its own thread and is joined only after the room is terminated.
        // Exceptions are swallowed so that a failed login does not end the program.
        stays.emplace_back([c = connection.get(), i] {
            try {
                chat::TChatServerMethodsClient proxy(c->RemoteConnection());
                proxy.LoginChatRoom("lobby", "user" + std::to_string(i), std::make_unique<bench::TQuietCallback>());
            } catch (const std::exception&) {
            }
        });
        connections.push_back(std::move(connection));
    }
    // Everybody is in once the last user may speak.
    TSQLConnection speaker;
    speaker.Params = {"HostName=127.0.0.1", "Port=" + std::to_string(port)};
    speaker.Open();
    chat::TChatServerMethodsClient proxy(speaker.RemoteConnection());
    while (!proxy.SendMessage("lobby", "user" + std::to_string(Clients - 1), "all here"))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const double residentMb = static_cast<double>(ResidentKb(child)) / 1024.0;
    std::printf("server resident: %.1f MB idle, %.1f MB with %d idle logged-in clients (target <= %.0f MB): %s\n",
                static_cast<double>(idleServerKb) / 1024.0, residentMb, Clients, TargetMb,
                residentMb <= TargetMb ? "met" : "NOT met");

    ::close(stop[1]);  // the server terminates the room, releasing every stay
    // These joins return only once the child's TerminateRoom has ended each login call.
    for (auto& stay : stays)
        stay.join();
    int status = 0;
    ::waitpid(child, &status, 0);
    return 0;
}
