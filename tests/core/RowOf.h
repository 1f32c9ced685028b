// The row the table's builder makes of a record given as its lines, for the core's tests.
#pragma once

#include <string>
#include <vector>

#include "sd/RecordRows.h"

inline RecordRow RowOf(const std::vector<std::string>& lines) {
    RecordRowBuilder builder;
    for (const std::string& line : lines) {
        if (!builder.Add(line)) {
            break;
        }
    }
    return builder.Take();
}
