// The names that open as SD files: one list. The SD dialog's default suffix is made from it; the
// SD dialog's filter and the MIME types' globs are held against it by tests.
#pragma once

#include <QString>
#include <array>
#include <string_view>

// File name endings, compared ignoring case; the first is the one a typed name takes.
inline constexpr std::array<std::string_view, 3> kSDFileEndings = {".sdf", ".sd", ".mol"};
// The endings of compressed files: after one of the above, "x.sdf.gz", the name is an SD file's.
// The content is told by its first bytes, whatever the name.
inline constexpr std::array<std::string_view, 4> kCompressedEndings = {".gz", ".zst", ".bz2",
                                                                       ".xz"};

// True for a name that ends in one of them, compressed or not, in any case; any other name opens
// as text.
bool IsSDFileName(const QString& path);
// The first ending without its dot, as the SD dialog adds it to a typed name: "sdf".
QString SDDefaultSuffix();
