// Entry point. The application object arrives with the transport; until then the
// program only reports that it exists.
#include <cstdio>

int main() {
    std::puts("quill: nothing to run yet");
    return 0;
}
