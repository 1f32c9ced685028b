// Where saved bytes go: straight into a new file, or through the compressor of the format its name
// asks for, the same libraries the viewer reads those formats with.
#pragma once

#include <memory>
#include <string_view>

#include "io/Decompression.h"
#include "io/NewFile.h"

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Write(std::string_view bytes) = 0;
    // Ends the format's stream; the file is then complete but not yet committed.
    virtual void Finish() = 0;
};

std::unique_ptr<ByteSink> MakeSink(Compression compression, NewFile& file);
