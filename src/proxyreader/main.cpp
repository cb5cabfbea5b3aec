// Reads the desktop's proxy settings for the program, apart from it: libproxy loads modules
// (a script engine among them) and fetches and runs a PAC file, all of which would otherwise
// contend with the program's own start. One address a line on standard input; for each, one line
// on standard output: the proxies libproxy names for it, in its order, separated by blanks.
// Exit 3: libproxy is not installed.
#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    // Ends with the program, even while libproxy waits on a PAC server that never answers.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc > 1 && getppid() != std::atoi(argv[1]))
        return 0;
    // Nothing the program had open (a connection, a file) is held open here for the whole session.
    close_range(STDERR_FILENO + 1, ~0U, 0);
    void *lib = dlopen("libproxy.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return 3;
    using New = void *(*)();
    using Get = char **(*)(void *, const char *);
    const auto make = reinterpret_cast<New>(dlsym(lib, "px_proxy_factory_new"));
    const auto get = reinterpret_cast<Get>(dlsym(lib, "px_proxy_factory_get_proxies"));
    void *factory = make && get ? make() : nullptr;
    if (!factory)
        return 3;
    char *line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, stdin)) > 0) {
        if (line[length - 1] == '\n')
            line[length - 1] = '\0';
        std::string out;
        if (char **proxies = get(factory, line)) {
            for (int i = 0; proxies[i]; ++i) {
                if (!out.empty())
                    out += ' ';
                // What a PAC script returns ends up here: nothing in it may end the line early.
                for (const unsigned char *c = reinterpret_cast<unsigned char *>(proxies[i]); *c; ++c) {
                    char escaped[4];
                    if (*c <= ' ' || *c == 0x7f)
                        std::snprintf(escaped, sizeof escaped, "%%%02X", *c);
                    else
                        escaped[0] = char(*c), escaped[1] = '\0';
                    out += escaped;
                }
                std::free(proxies[i]);
            }
            std::free(proxies);
        }
        out += '\n';
        if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
            return 1;
    }
    return 0;
}
