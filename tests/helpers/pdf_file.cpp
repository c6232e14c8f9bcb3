/*
 * Gathers object bodies by number and writes them out as a whole PDF file with its cross-reference
 * table. Pages are objects like the rest, but their numbers are also kept in order for the page
 * tree, which is made only when the objects are asked for. Writing leaves the builder unchanged,
 * so a test may add more and build again.
 */
#include "helpers/pdf_file.h"

#include <algorithm>

namespace kx::test {

using std::string, std::to_string;

string ref(int num)
{
    return to_string(num) + " 0 R";
}

int PdfBuilder::next_number() const
{
    // One past the highest number, and always above the page tree's own. Gaps are not filled:
    // after an object 20 comes 21.
    return std::max(bodies_.empty() ? 0 : bodies_.rbegin()->first, page_tree) + 1;
}

int PdfBuilder::set(int num, std::string_view body)
{
    bodies_[num] = body;
    return num;
}

int PdfBuilder::set_stream(int num, std::string_view entries, std::string_view data)
{
    return set(num, "<</Length " + to_string(data.size()) + " " + string{entries} + ">>\nstream\n" + string{data} +
                        "\nendstream");
}

int PdfBuilder::add(std::string_view body)
{
    return set(next_number(), body);
}

int PdfBuilder::add_stream(std::string_view entries, std::string_view data)
{
    return set_stream(next_number(), entries, data);
}

int PdfBuilder::add_page(std::string_view content, std::string_view entries)
{
    // The page refers to its content before that exists: if the next number is 5, the page becomes
    // 5 and names "6 0 R", which the stream added next receives.
    const int page = add_page_with_contents(ref(next_number() + 1), entries);
    add_stream("", content);
    return page;
}

int PdfBuilder::add_page_with_contents(std::string_view contents, std::string_view entries)
{
    pages_.push_back(
        add("<</Type/Page/Parent " + ref(page_tree) + "/Contents " + string{contents} + string{entries} + ">>"));
    return pages_.back();
}

std::map<int, string> PdfBuilder::objects() const
{
    string kids;
    for (const int page : pages_)
        kids += ref(page) + " ";
    auto all = bodies_;
    // An object that the test has set under this number wins, as emplace keeps an existing entry;
    // the same holds for the page tree.
    all.emplace(catalog, "<</Type/Catalog/Pages " + ref(page_tree) + catalog_entries + ">>");
    all.emplace(page_tree,
                "<</Type/Pages/MediaBox " + media_box + "/Count " + to_string(pages_.size()) + "/Kids[" + kids + "]>>");
    return all;
}

string PdfBuilder::build() const
{
    const auto bodies = objects();
    const int size = bodies.rbegin()->first + 1;
    string file = header + "\n";
    string table = "xref\n0 " + to_string(size) + "\n";
    for (int num = 0; num < size; ++num) {
        if (const auto body = bodies.find(num); body != bodies.end()) {
            // Taken before the object is appended, so it is the position of its first byte.
            const string offset = to_string(file.size());
            // Each entry must be exactly 20 bytes, so the offset is padded to ten digits (17
            // becomes 0000000017) and a space precedes the line break.
            table += string(10 - offset.size(), '0') + offset + " 00000 n \n";
            file += to_string(num) + " 0 obj\n" + body->second + "\nendobj\n";
        } else {
            // Number 0 heads the list of free objects with generation 65535. Gaps in the numbering
            // are listed as free too.
            table += num == 0 ? "0000000000 65535 f \n" : "0000000000 00000 f \n";
        }
    }
    // The table follows the objects directly, so the length of those is the startxref position.
    return file + table + "trailer\n<</Size " + to_string(size) + "/Root " + ref(catalog) + trailer_entries +
           ">>\nstartxref\n" + to_string(file.size()) + "\n%%EOF\n";
}

} // namespace kx::test
