#pragma once

#include <QString>

#include <vector>

// Reads ".cube" 3D colour lookup tables into RGB float triples in file order
// (red index fastest, then green, then blue).
class LUTParser {
public:
    static constexpr int maxSize = 256;

    // True when the file declares N > 0 (at most maxSize) and holds exactly N^3
    // entries. data and size are overwritten once the file is open.
    static bool parseCube(const QString& path, std::vector<float>& data, int& size);
};
