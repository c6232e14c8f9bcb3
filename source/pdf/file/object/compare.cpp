// Equality and order of objects.
#include "pdf/file/objects.h"

using pdf::as;

namespace {

// Answers 0 for equal objects; for numbers, strings, names and references the sign of any other
// answer also gives their order. pdf_objcmp first settles identical pointers and constants, which
// have no record to read, and leaves two records of one kind to compare_same_kind, which calls it
// again for what containers hold. Where no order is defined the answer is `different` whichever
// way round the two are given, so it must not be used for sorting. References are followed only
// for the two objects given to pdf_objcmp_resolve or pdf_name_eq.
constexpr int different = 1;

template <class Value>
int order_of(Value a, Value b)
{
    // Gives -1, 0 or 1. Subtracting the values themselves could overflow for 64-bit integers.
    return (a > b) - (a < b);
}

int order_of(std::string_view a, std::string_view b)
{
    return order_of(a.compare(b), 0);
}

template <class Element>
int compare_elements(const kx::Array<Element> &a, const kx::Array<Element> &b, auto are_equal)
{
    // The shorter one comes first: 2 elements against 5 give -3. With equal lengths only equality
    // is decided.
    if (a.size() != b.size())
        return a.count() - b.count();
    return std::ranges::equal(a, b, are_equal) ? 0 : different;
}

int compare_references(const pdf_obj_ref &a, const pdf_obj_ref &b)
{
    // The generation counts only between equal object numbers. Saturating keeps the sign right for
    // extreme numbers, where a plain difference would overflow.
    return a.num != b.num ? kx::saturating_sub(a.num, b.num) : kx::saturating_sub(a.gen, b.gen);
}

int compare_same_kind(kx_context *ctx, pdf_obj *a, pdf_obj *b)
{
    const auto equal_objects = [ctx](pdf_obj *x, pdf_obj *y) { return pdf_objcmp(ctx, x, y) == 0; };
    // Entries are paired by position, so dictionaries with the same pairs in another order are
    // different.
    const auto equal_entries = [&](pdf_dict_entry x, pdf_dict_entry y) {
        return equal_objects(x.key, y.key) && equal_objects(x.value, y.value);
    };
    switch (a->kind) {
    case PDF_KIND_INT:
        return order_of(pdf_to_int64(ctx, a), pdf_to_int64(ctx, b));
    case PDF_KIND_REAL:
        return order_of(pdf_to_real(ctx, a), pdf_to_real(ctx, b));
    case PDF_KIND_STRING:
        return order_of(pdf::string_of(ctx, a), pdf::string_of(ctx, b));
    case PDF_KIND_NAME:
        return order_of(pdf::name_text(a), pdf::name_text(b));
    case PDF_KIND_REF:
        return compare_references(*static_cast<pdf_obj_ref *>(a), *static_cast<pdf_obj_ref *>(b));
    case PDF_KIND_ARRAY:
        return compare_elements(static_cast<pdf_obj_array *>(a)->items, static_cast<pdf_obj_array *>(b)->items,
                                equal_objects);
    case PDF_KIND_DICT:
        return compare_elements(static_cast<pdf_obj_dict *>(a)->entries, static_cast<pdf_obj_dict *>(b)->entries,
                                equal_entries);
    }
    return different;
}

} // namespace

int pdf_objcmp(kx_context *ctx, pdf_obj *a, pdf_obj *b)
{
    if (a == b)
        return 0;
    // The kind may be read only once both are known to be records, because a constant is no
    // address.
    if (!pdf::is_constant(a) && !pdf::is_constant(b))
        return a->kind == b->kind ? compare_same_kind(ctx, a, b) : different;
    // pdf::new_name makes no record for a built-in text, so such a pair normally differs, but its
    // texts still give it an order.
    if ((pdf::is_built_in_name(a) && as<pdf_obj_name>(b)) || (as<pdf_obj_name>(a) && pdf::is_built_in_name(b)))
        return order_of(pdf::name_text(a), pdf::name_text(b));
    return different;
}

int pdf_objcmp_resolve(kx_context *ctx, pdf_obj *a, pdf_obj *b)
{
    a = pdf::resolve(ctx, a);
    return pdf_objcmp(ctx, a, pdf::resolve(ctx, b));
}

int pdf_name_eq(kx_context *ctx, pdf_obj *a, pdf_obj *b)
{
    a = pdf::resolve(ctx, a);
    b = pdf::resolve(ctx, b);
    // A built-in name has a single handle, so comparing pointers is enough.
    if (pdf::is_built_in_name(a))
        return a == b;
    return as<pdf_obj_name>(a) && as<pdf_obj_name>(b) && pdf::name_text(a) == pdf::name_text(b);
}
