// The structure helper's parse-and-draw path on random and mutated molfiles: it draws or refuses
// with one message, and never crashes, hangs or hands back a picture that is not an SVG.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Depict.h"
#include "FuzzSupport.h"

// RDKit's parser leaves a half-read molecule or query behind on some failures; the helper draws one
// molfile per process, so that memory goes back with the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libRDKit\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view molfile(reinterpret_cast<const char*>(data), size);
    try {
        const std::string svg = DrawMolfile(molfile, DrawSize{200, 200});
        Require(svg.find("<svg") != std::string::npos && svg.find("</svg>") != std::string::npos,
                "a drawing is a whole SVG");
    } catch (const EDrawError& failure) {
        const std::string& message = failure.Message();
        Require(!message.empty() && message.find('\n') == std::string::npos,
                "a refusal is one line");
    }
    return 0;
}
