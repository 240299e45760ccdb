// A one-page PDF written by hand, with one line of text in a standard font.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tarnix::shell::testing {

// Records each object's byte offset while building the body, then writes the table from those
// offsets. `text` goes in unescaped, so a backslash or unbalanced parenthesis would break the
// string.
inline std::string onePagePdf(const std::string& text) {
    const std::string stream = "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET\n";
    // Position sets the object number (index + 1), so reordering breaks references such as "5 0
    // R".
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before appending, so it points at "1 0 obj": 9 for the first, just past the header
        // line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char entry[32];
        // Entries must be exactly 20 bytes; the space before the line feed makes up the length.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace tarnix::shell::testing
