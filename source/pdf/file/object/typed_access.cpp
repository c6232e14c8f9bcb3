// Getting and storing plain values in arrays and dictionaries.
#include "pdf/file/objects.h"

namespace {

// Joins the look-up of an array item or dictionary value with its conversion to a plain C value,
// and the making of an object with its storing. Getters pass what pdf_array_get or pdf_dict_get
// finds to the matching pdf_to function. Setters make a new object, or pick a constant, and give
// their reference to pdf_array_push_drop or pdf_dict_put_drop, so nothing is left for the caller
// to release. Rectangles and matrices are stored as arrays of four and six reals, and new
// containers take over the document of the container they go into.
pdf_obj *new_array_of_reals(kx_context *ctx, pdf_document *doc, std::initializer_list<float> values)
{
    pdf::Obj array{ctx, pdf_new_array(ctx, doc, static_cast<int>(values.size()))};
    for (const float value : values)
        pdf_array_push_real(ctx, array.get(), value);
    return array.release();
}

} // namespace

// The caller owns the new array. The corners are stored as given; only pdf_to_rect puts them in
// order.
pdf_obj *pdf_new_rect(kx_context *ctx, pdf_document *doc, kx_rect rect)
{
    return new_array_of_reals(ctx, doc, {rect.x0, rect.y0, rect.x1, rect.y1});
}

// The order a to f is the one that pdf_to_matrix reads. The caller owns the array.
pdf_obj *pdf_new_matrix(kx_context *ctx, pdf_document *doc, kx_matrix matrix)
{
    return new_array_of_reals(ctx, doc, {matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f});
}

kx_rect pdf_to_rect(kx_context *ctx, pdf_obj *array)
{
    // Resolved once here, so that the four look-ups need not follow the reference again.
    array = pdf::resolve(ctx, array);
    const float xa = pdf_array_get_real(ctx, array, 0);
    const float ya = pdf_array_get_real(ctx, array, 1);
    const float xb = pdf_array_get_real(ctx, array, 2);
    const float yb = pdf_array_get_real(ctx, array, 3);
    // The array may name any two opposite corners: [100 200 0 50] gives x0 = 0, y0 = 50, x1 = 100,
    // y1 = 200.
    return {std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb)};
}

kx_matrix pdf_to_matrix(kx_context *ctx, pdf_obj *array)
{
    array = pdf::resolve_as<pdf_obj_array>(ctx, array);
    // Anything but an array gives the identity, which leaves coordinates alone, where six zeros
    // would collapse them to a point.
    if (!array)
        return kx_identity;
    const auto item = [=](int index) { return pdf_array_get_real(ctx, array, index); };
    return {item(0), item(1), item(2), item(3), item(4), item(5)};
}

int pdf_array_get_bool(kx_context *ctx, pdf_obj *array, int index)
{
    return pdf_to_bool(ctx, pdf_array_get(ctx, array, index));
}

int pdf_array_get_int(kx_context *ctx, pdf_obj *array, int index)
{
    return pdf_to_int(ctx, pdf_array_get(ctx, array, index));
}

float pdf_array_get_real(kx_context *ctx, pdf_obj *array, int index)
{
    return pdf_to_real(ctx, pdf_array_get(ctx, array, index));
}

// For raw bytes, which may hold a NUL, hence the length. Use pdf_array_get_text_string for text to
// be read as UTF-8.
const char *pdf_array_get_string(kx_context *ctx, pdf_obj *array, int index, size_t *length)
{
    return pdf_to_string(ctx, pdf_array_get(ctx, array, index), length);
}

// The pointer is borrowed from the string item and must not be freed; an item that is no string
// gives an empty text.
const char *pdf_array_get_text_string(kx_context *ctx, pdf_obj *array, int index)
{
    return pdf_to_text_string(ctx, pdf_array_get(ctx, array, index));
}

kx_rect pdf_array_get_rect(kx_context *ctx, pdf_obj *array, int index)
{
    return pdf_to_rect(ctx, pdf_array_get(ctx, array, index));
}

// An item that is null or no array gives the identity.
kx_matrix pdf_array_get_matrix(kx_context *ctx, pdf_obj *array, int index)
{
    return pdf_to_matrix(ctx, pdf_array_get(ctx, array, index));
}

// Any value but 0 is stored as true. The two constants point to no record, so there is no
// reference to count.
void pdf_array_push_bool(kx_context *ctx, pdf_obj *array, int value)
{
    pdf_array_push_drop(ctx, array, value ? PDF_OBJ_TRUE : PDF_OBJ_FALSE);
}

// Takes 64 bits, while pdf_array_get_int returns an int, so a larger number cannot come back whole
// through that getter.
void pdf_array_push_int(kx_context *ctx, pdf_obj *array, int64_t value)
{
    pdf_array_push_drop(ctx, array, pdf_new_int(ctx, value));
}

void pdf_array_push_real(kx_context *ctx, pdf_obj *array, float value)
{
    pdf_array_push_drop(ctx, array, pdf_new_real(ctx, value));
}

void pdf_array_push_name(kx_context *ctx, pdf_obj *array, const char *text)
{
    pdf_array_push_drop(ctx, array, pdf_new_name(ctx, text));
}

// The bytes go in without conversion; the length counts, not a NUL.
void pdf_array_push_string(kx_context *ctx, pdf_obj *array, const char *bytes, size_t length)
{
    pdf_array_push_drop(ctx, array, pdf_new_string(ctx, bytes, length));
}

// ASCII is stored byte for byte, other text as UTF-16 with its mark, as pdf_new_text_string
// decides.
void pdf_array_push_text_string(kx_context *ctx, pdf_obj *array, const char *utf8)
{
    pdf_array_push_drop(ctx, array, pdf_new_text_string(ctx, utf8));
}

// The result is borrowed: the outer array holds the only reference made here, so the caller fills
// the new array but must not drop it. The capacity is only room; the array starts empty.
pdf_obj *pdf_array_push_array(kx_context *ctx, pdf_obj *array, int capacity)
{
    pdf_obj *item = pdf_new_array(ctx, pdf_get_bound_document(ctx, array), capacity);
    pdf_array_push_drop(ctx, array, item);
    return item;
}

// Borrowed and empty at first, like the result of pdf_array_push_array.
pdf_obj *pdf_array_push_dict(kx_context *ctx, pdf_obj *array, int capacity)
{
    pdf_obj *item = pdf_new_dict(ctx, pdf_get_bound_document(ctx, array), capacity);
    pdf_array_push_drop(ctx, array, item);
    return item;
}

int pdf_dict_get_bool(kx_context *ctx, pdf_obj *dict, pdf_obj *key)
{
    return pdf_to_bool(ctx, pdf_dict_get(ctx, dict, key));
}

// Has no way to tell a missing key from a stored number; pdf::int_or takes a fallback for that.
int pdf_dict_get_int(kx_context *ctx, pdf_obj *dict, pdf_obj *key)
{
    return pdf_to_int(ctx, pdf_dict_get(ctx, dict, key));
}

float pdf_dict_get_real(kx_context *ctx, pdf_obj *dict, pdf_obj *key)
{
    return pdf_to_real(ctx, pdf_dict_get(ctx, dict, key));
}

const char *pdf_dict_get_name(kx_context *ctx, pdf_obj *dict, pdf_obj *key)
{
    return pdf_to_name(ctx, pdf_dict_get(ctx, dict, key));
}

const char *pdf_dict_get_string(kx_context *ctx, pdf_obj *dict, pdf_obj *key, size_t *length)
{
    return pdf_to_string(ctx, pdf_dict_get(ctx, dict, key), length);
}

// Borrowed from the string value, which keeps the converted text, so repeated calls convert once.
const char *pdf_dict_get_text_string(kx_context *ctx, pdf_obj *dict, pdf_obj *key)
{
    return pdf_to_text_string(ctx, pdf_dict_get(ctx, dict, key));
}

// The corners come back in order, however the file has them.
kx_rect pdf_dict_get_rect(kx_context *ctx, pdf_obj *dict, pdf_obj *key)
{
    return pdf_to_rect(ctx, pdf_dict_get(ctx, dict, key));
}

// A missing key gives the identity, so an optional matrix needs no test beforehand.
kx_matrix pdf_dict_get_matrix(kx_context *ctx, pdf_obj *dict, pdf_obj *key)
{
    return pdf_to_matrix(ctx, pdf_dict_get(ctx, dict, key));
}

void pdf_dict_put_bool(kx_context *ctx, pdf_obj *dict, pdf_obj *key, int value)
{
    pdf_dict_put_drop(ctx, dict, key, value ? PDF_OBJ_TRUE : PDF_OBJ_FALSE);
}

// As with arrays, the getter returns an int and the setter takes 64 bits.
void pdf_dict_put_int(kx_context *ctx, pdf_obj *dict, pdf_obj *key, int64_t value)
{
    pdf_dict_put_drop(ctx, dict, key, pdf_new_int(ctx, value));
}

void pdf_dict_put_real(kx_context *ctx, pdf_obj *dict, pdf_obj *key, float value)
{
    pdf_dict_put_drop(ctx, dict, key, pdf_new_real(ctx, value));
}

void pdf_dict_put_name(kx_context *ctx, pdf_obj *dict, pdf_obj *key, const char *text)
{
    pdf_dict_put_drop(ctx, dict, key, pdf_new_name(ctx, text));
}

void pdf_dict_put_string(kx_context *ctx, pdf_obj *dict, pdf_obj *key, const char *bytes, size_t length)
{
    pdf_dict_put_drop(ctx, dict, key, pdf_new_string(ctx, bytes, length));
}

// The text is UTF-8 that ends at its NUL; for bytes that must stay as they are, use
// pdf_dict_put_string.
void pdf_dict_put_text_string(kx_context *ctx, pdf_obj *dict, pdf_obj *key, const char *utf8)
{
    pdf_dict_put_drop(ctx, dict, key, pdf_new_text_string(ctx, utf8));
}

// Always makes a new array, so an array that was under the key is replaced and not edited.
void pdf_dict_put_rect(kx_context *ctx, pdf_obj *dict, pdf_obj *key, kx_rect rect)
{
    pdf_dict_put_drop(ctx, dict, key, pdf_new_rect(ctx, pdf_get_bound_document(ctx, dict), rect));
}

// A shift by 5 and 7 is stored as [1 0 0 1 5 7].
void pdf_dict_put_matrix(kx_context *ctx, pdf_obj *dict, pdf_obj *key, kx_matrix matrix)
{
    pdf_dict_put_drop(ctx, dict, key, pdf_new_matrix(ctx, pdf_get_bound_document(ctx, dict), matrix));
}

// Replaces what is under the key, even an array with items; pdf::ensure_array keeps an existing
// one. The result is borrowed from the dictionary.
pdf_obj *pdf_dict_put_array(kx_context *ctx, pdf_obj *dict, pdf_obj *key, int capacity)
{
    pdf_obj *value = pdf_new_array(ctx, pdf_get_bound_document(ctx, dict), capacity);
    pdf_dict_put_drop(ctx, dict, key, value);
    return value;
}

// Replaces an existing dictionary too, where pdf::ensure_dict would keep it. The result is
// borrowed and must not be dropped.
pdf_obj *pdf_dict_put_dict(kx_context *ctx, pdf_obj *dict, pdf_obj *key, int capacity)
{
    pdf_obj *value = pdf_new_dict(ctx, pdf_get_bound_document(ctx, dict), capacity);
    pdf_dict_put_drop(ctx, dict, key, value);
    return value;
}
