#pragma once
// A session bus of a test's own (dbus-daemon with a configuration that activates
// nothing: no real service can come up on it), gone with the object or the test.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class PrivateBus {
public:
    explicit PrivateBus(const std::string &name) {
        std::string tmpl = "/tmp/quill-" + name + "-XXXXXX";
        dir = mkdtemp(tmpl.data());
        std::filesystem::path conf = dir / "bus.conf";
        std::ofstream(conf)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << (dir / "bus").string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        int out[2];
        if (pipe(out) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM); // a test killed on its timeout leaves no bus
            dup2(out[1], 1);
            execl("/usr/bin/dbus-daemon", "dbus-daemon", "--nofork", "--print-address=1",
                  ("--config-file=" + conf.string()).c_str(), nullptr);
            _exit(127);
        }
        close(out[1]);
        FILE *in = fdopen(out[0], "r");
        char line[512] = {};
        if (in && fgets(line, sizeof line, in))
            address = std::string(line, strcspn(line, "\n"));
        if (in)
            fclose(in);
    }
    ~PrivateBus() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string address;

private:
    std::filesystem::path dir;
    pid_t pid = -1;
};
