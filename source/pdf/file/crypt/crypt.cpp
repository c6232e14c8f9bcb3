// Reading the Encrypt dictionary (ISO 32000-2, 7.6.2, 7.6.4.2 and 7.6.6), and what hosts can ask about it.
#include "pdf/file/crypt/crypt.h"

#include "pdf/file/document.h"
#include "support/ascii.h"

namespace {

constexpr int least_key_bits = 40;
constexpr int most_old_key_bits = 128;
constexpr int aes_v2_key_bits = 128;
constexpr int aes_v3_key_bits = 256;
constexpr size_t old_hash_size = 32; // Of O and U; from revision 5 on two salts follow.
constexpr int all_permissions = -4;

/// Lengths are meant to be in bits, but are often given in bytes.
int to_bits(int length)
{
    return length < least_key_bits ? kx::saturate<int>(int64_t{length} * 8) : length;
}

bool is_old_key_length(int bits)
{
    return bits % 8 == 0 && bits >= least_key_bits && bits <= most_old_key_bits;
}

std::optional<int> integer_entry(kx_context *ctx, pdf_obj *dict, pdf_obj *key)
{
    pdf_obj *value = pdf_dict_get(ctx, dict, key);
    return pdf_is_int(ctx, value) ? std::optional{pdf_to_int(ctx, value)} : std::nullopt;
}

void check_handler(kx_context *ctx, pdf_obj *dict)
{
    pdf_obj *filter = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
    if (!pdf_is_name(ctx, filter))
        kx_throw(ctx, KX_ERROR_GENERIC, "unspecified encryption handler");
    if (!pdf_name_eq(ctx, filter, PDF_NAME(Standard)))
        kx_throw(ctx, KX_ERROR_GENERIC, "unknown encryption handler: '%s'", pdf_to_name(ctx, filter));
}

int guess_revision(kx_context *ctx, int version)
{
    if (version == 5)
        kx_throw(ctx, KX_ERROR_GENERIC, "encryption dictionary missing version and revision value");
    kx_warn(ctx, "encryption dictionary missing revision value, guessing...");
    return std::min(version + 1, 4);
}

void read_version(kx_context *ctx, pdf_crypt &crypt, pdf_obj *dict)
{
    crypt.v = integer_entry(ctx, dict, PDF_NAME(V)).value_or(0);
    if (crypt.v != 1 && crypt.v != 2 && crypt.v != 4 && crypt.v != 5)
        kx_throw(ctx, KX_ERROR_GENERIC, "unknown encryption version");
    const std::optional<int> revision = integer_entry(ctx, dict, PDF_NAME(R));
    crypt.r = revision ? *revision : guess_revision(ctx, crypt.v);
    if (crypt.r < 1 || crypt.r > 6)
        kx_throw(ctx, KX_ERROR_GENERIC, "unknown crypt revision %d", crypt.r);
}

void copy_prefix(std::span<uint8_t> to, std::string_view bytes)
{
    kx::copy_bytes(to.data(), bytes.data(), std::min(to.size(), bytes.size()));
}

void read_password_hashes(kx_context *ctx, pdf_crypt &crypt, pdf_obj *dict)
{
    const size_t full_size = crypt.has_salted_hashes() ? crypt.o.size() : old_hash_size;
    const auto is_complete = [&](std::string_view hash) {
        return hash.size() == old_hash_size || (crypt.has_salted_hashes() && hash.size() >= full_size);
    };

    const std::string_view owner = pdf::string_of(ctx, pdf_dict_get(ctx, dict, PDF_NAME(O)));
    if (!is_complete(owner))
        kx_throw(ctx, KX_ERROR_GENERIC, "encryption dictionary missing owner password");
    copy_prefix(crypt.o, owner);

    pdf_obj *user_entry = pdf_dict_get(ctx, dict, PDF_NAME(U));
    const std::string_view user = pdf::string_of(ctx, user_entry);
    if (!is_complete(user)) {
        if (!pdf_is_string(ctx, user_entry) || user.size() > full_size)
            kx_throw(ctx, KX_ERROR_GENERIC, "encryption dictionary missing user password");
        kx_warn(ctx, "encryption password key too short (%d)", static_cast<int>(user.size()));
    }
    copy_prefix(crypt.u, user);
}

void read_wrapped_key(kx_context *ctx, pdf_file_key &key, pdf_obj *entry, const char *whose)
{
    const std::string_view bytes = pdf::string_of(ctx, entry);
    if (bytes.size() != key.size())
        kx_throw(ctx, KX_ERROR_GENERIC, "encryption dictionary missing %s encryption key", whose);
    copy_prefix(key, bytes);
}

void read_permissions(kx_context *ctx, pdf_crypt &crypt, pdf_obj *dict)
{
    const std::optional<int> permissions = integer_entry(ctx, dict, PDF_NAME(P));
    if (!permissions)
        kx_warn(ctx, "encryption dictionary missing permissions");
    crypt.p = permissions.value_or(all_permissions);
}

void read_id(kx_context *ctx, pdf_crypt &crypt, pdf_obj *id)
{
    if (pdf_array_len(ctx, id) != 2)
        return kx_warn(ctx, "missing file identifier, may not be able to do decryption");
    crypt.id = pdf_keep_obj(ctx, pdf::resolve_as<pdf_obj_string>(ctx, pdf_array_get(ctx, id, 0)));
}

int read_key_length(kx_context *ctx, const pdf_crypt &crypt, pdf_obj *dict)
{
    if (crypt.v == 1)
        return least_key_bits;
    if (crypt.v == 5)
        return aes_v3_key_bits;
    const int bits = to_bits(integer_entry(ctx, dict, PDF_NAME(Length)).value_or(least_key_bits));
    if (!is_old_key_length(bits))
        kx_throw(ctx, KX_ERROR_GENERIC, "invalid encryption key length");
    return bits;
}

void read_filters(kx_context *ctx, pdf_crypt &crypt, pdf_obj *dict)
{
    if (crypt.v < 4) {
        crypt.stmf = crypt.strf = {PDF_CRYPT_METHOD_RC4, crypt.length};
        return;
    }
    if (pdf_obj *cf = pdf_dict_get(ctx, dict, PDF_NAME(CF)); pdf_is_dict(ctx, cf))
        crypt.cf = pdf_keep_obj(ctx, cf);
    const auto read_filter = [&](pdf_obj *key) {
        pdf_obj *name = pdf_dict_get(ctx, dict, key);
        return pdf_is_name(ctx, name) ? pdf_read_crypt_filter(ctx, crypt, name)
                                      : pdf_crypt_filter{PDF_CRYPT_METHOD_NONE, crypt.length};
    };
    crypt.stmf = read_filter(PDF_NAME(StmF));
    crypt.strf = read_filter(PDF_NAME(StrF));
    if (crypt.stmf.method != PDF_CRYPT_METHOD_NONE)
        crypt.length = crypt.stmf.length;
    else if (crypt.strf.method != PDF_CRYPT_METHOD_NONE)
        crypt.length = crypt.strf.length;
}

pdf_crypt_method_kind read_method(kx_context *ctx, pdf_obj *cfm)
{
    switch (pdf::name_index(ctx, cfm)) {
    case PDF_NAME_V2:
        return PDF_CRYPT_METHOD_RC4;
    case PDF_NAME_AESV2:
        return PDF_CRYPT_METHOD_AESV2;
    case PDF_NAME_AESV3:
        return PDF_CRYPT_METHOD_AESV3;
    case PDF_NAME_None:
        return PDF_CRYPT_METHOD_NONE;
    default:
        if (pdf_is_name(ctx, cfm))
            kx_warn(ctx, "unknown encryption method: %s", pdf_to_name(ctx, cfm));
        return PDF_CRYPT_METHOD_NONE;
    }
}

void print_hash(kx_context *ctx, kx_output *out, const char *label, std::span<const uint8_t> hash)
{
    kx_write_printf(ctx, out, "\t%s=<", label);
    for (const uint8_t byte : hash.first(old_hash_size))
        kx_write_printf(ctx, out, "%c%c", kx::upper_hex_digits[byte >> 4], kx::upper_hex_digits[byte & 15]);
    kx_write_string(ctx, out, ">\n");
}

} // namespace

pdf_crypt_filter pdf_read_crypt_filter(kx_context *ctx, const pdf_crypt &crypt, pdf_obj *name)
{
    name = pdf::resolve(ctx, name);
    const bool is_identity = name == PDF_NAME(Identity);
    if (!is_identity && name != PDF_NAME(StdCF))
        kx_throw(ctx, KX_ERROR_GENERIC, "Crypt Filter not Identity or StdCF (%d 0 R)", pdf_to_num(ctx, crypt.cf));
    if (!crypt.cf)
        return {is_identity ? PDF_CRYPT_METHOD_NONE : PDF_CRYPT_METHOD_RC4, crypt.length};

    pdf_obj *dict = pdf_dict_get(ctx, crypt.cf, name);
    if (!is_identity && !pdf_is_dict(ctx, dict))
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot parse crypt filter (%d 0 R)", pdf_to_num(ctx, crypt.cf));
    const pdf_crypt_method_kind method = read_method(ctx, pdf_dict_get(ctx, dict, PDF_NAME(CFM)));
    const int bits = method == PDF_CRYPT_METHOD_AESV2
                         ? aes_v2_key_bits
                         : to_bits(integer_entry(ctx, dict, PDF_NAME(Length)).value_or(crypt.length));
    if (crypt.has_salted_hashes() ? bits != aes_v3_key_bits : !is_old_key_length(bits))
        kx_throw(ctx, KX_ERROR_GENERIC, "invalid key length: %d", bits);
    return {method, bits};
}

pdf_crypt *pdf_new_crypt(kx_context *ctx, pdf_obj *dict, pdf_obj *id)
{
    kx::Ref crypt{ctx, kx::make<pdf_crypt>(ctx)};
    check_handler(ctx, dict);
    read_version(ctx, *crypt, dict);
    read_password_hashes(ctx, *crypt, dict);
    read_permissions(ctx, *crypt, dict);
    if (crypt->has_salted_hashes()) {
        read_wrapped_key(ctx, crypt->oe, pdf_dict_get(ctx, dict, PDF_NAME(OE)), "owner");
        read_wrapped_key(ctx, crypt->ue, pdf_dict_get(ctx, dict, PDF_NAME(UE)), "user");
    }
    crypt->encrypt_metadata = pdf::resolve(ctx, pdf_dict_get(ctx, dict, PDF_NAME(EncryptMetadata))) != PDF_OBJ_FALSE;
    read_id(ctx, *crypt, id);
    crypt->length = read_key_length(ctx, *crypt, dict);
    read_filters(ctx, *crypt, dict);
    return crypt.release();
}

void pdf_drop_crypt(kx_context *ctx, pdf_crypt *crypt)
{
    if (!crypt)
        return;
    pdf_drop_obj(ctx, crypt->id);
    pdf_drop_obj(ctx, crypt->cf);
    kx::destroy(ctx, crypt);
}

int pdf_document_permissions(kx_context *, pdf_document *doc)
{
    return doc->crypt ? doc->crypt->p : all_permissions;
}

int pdf_has_permission(kx_context *, pdf_document *doc, kx_permission permission)
{
    // ISO 32000-1, table 22.
    constexpr std::pair<kx_permission, int> bits[] = {
        {KX_PERMISSION_PRINT, 4}, {KX_PERMISSION_EDIT, 8}, {KX_PERMISSION_COPY, 16}, {KX_PERMISSION_ANNOTATE, 32}};
    for (const auto &[known, bit] : bits) {
        if (doc->crypt && permission == known)
            return doc->crypt->p & bit;
    }
    return 1;
}

int pdf_crypt_version(kx_context *, pdf_document *doc)
{
    return doc->crypt ? doc->crypt->v : 0;
}

int pdf_crypt_revision(kx_context *, pdf_document *doc)
{
    return doc->crypt ? doc->crypt->r : 0;
}

int pdf_crypt_length(kx_context *, pdf_document *doc)
{
    return doc->crypt ? doc->crypt->length : 0;
}

const char *pdf_crypt_method(kx_context *, pdf_document *doc)
{
    constexpr const char *names[] = {"None", "RC4", "AES", "AES", "Unknown"};
    return names[doc->crypt ? doc->crypt->strf.method : PDF_CRYPT_METHOD_NONE];
}

const unsigned char *pdf_crypt_key(kx_context *, pdf_document *doc)
{
    return doc->crypt ? doc->crypt->key.data() : nullptr;
}

void pdf_print_crypt(kx_context *ctx, kx_output *out, pdf_crypt *crypt)
{
    kx_write_printf(ctx, out, "crypt {\n\tv=%d length=%d\n", crypt->v, crypt->length);
    kx_write_printf(ctx, out, "\tstmf method=%d length=%d\n", crypt->stmf.method, crypt->stmf.length);
    kx_write_printf(ctx, out, "\tstrf method=%d length=%d\n", crypt->strf.method, crypt->strf.length);
    kx_write_printf(ctx, out, "\tr=%d\n", crypt->r);
    print_hash(ctx, out, "o", crypt->o);
    print_hash(ctx, out, "u", crypt->u);
    kx_write_string(ctx, out, "}\n");
}
