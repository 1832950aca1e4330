// A fresh folder under TMPDIR for one test, removed with everything in it
// when the test ends.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace sirav::test {

class TempFolder {
public:
    explicit TempFolder(std::string_view name = "sirav_test") {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base ? base : "/tmp") + "/" + std::string(name) + "_XXXXXX";
        m_path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() {
        if (!m_path.empty()) std::system(("rm -rf '" + m_path + "'").c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace sirav::test
