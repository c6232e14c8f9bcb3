// Small PDF files for tests and benchmarks, written as text.
//
//     PdfBuilder file;
//     const int font = file.add("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
//     file.add_page("BT /F 12 Tf (Hello) Tj ET", "/Resources<</Font<</F " + ref(font) + ">>>>");
//     const std::string bytes = file.build();
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kx::test {

/// "7 0 R".
std::string ref(int num);

/// Writes a file with a classic cross-reference table. It uses nothing of the library.
class PdfBuilder {
public:
    /// These two are made by build(), unless they have been set. Added objects are numbered from 3.
    static constexpr int catalog = 1;
    static constexpr int page_tree = 2;

    /// Each returns the object's number. `entries` are written inside a dictionary's brackets.
    int add(std::string_view body);
    int add_stream(std::string_view entries, std::string_view data);
    int set(int num, std::string_view body);
    int set_stream(int num, std::string_view entries, std::string_view data);

    /// Adds a page, and after it its content stream. It inherits `media_box` unless `entries` have their own.
    int add_page(std::string_view content = "", std::string_view entries = "");
    /// Adds a page whose Contents entry is `contents` as it stands: a reference, an array of them, or anything else.
    int add_page_with_contents(std::string_view contents, std::string_view entries = "");

    /// The number that the next object added will get.
    int next_number() const;

    std::string build() const;

    /// The bodies of all objects by number, with the catalog and the page tree.
    std::map<int, std::string> objects() const;

    std::string header = "%PDF-1.7";
    std::string media_box = "[0 0 100 100]";
    std::string catalog_entries;
    std::string trailer_entries;

private:
    std::map<int, std::string> bodies_;
    std::vector<int> pages_;
};

} // namespace kx::test
