/* Bidirectional text (Unicode Standard Annex 9) and the character properties behind it, as of Unicode 10.0. */
#ifndef KELVO_BIDI_H
#define KELVO_BIDI_H

#include "kelvo/system.h"

KX_BEGIN_C

typedef enum kx_bidi_direction { KX_BIDI_LTR, KX_BIDI_RTL, KX_BIDI_UNSET } kx_bidi_direction;

/** The bidirectional classes, under their Unicode abbreviations. */
typedef enum kx_bidi_class {
    KX_BIDI_CLASS_L,
    KX_BIDI_CLASS_LRE,
    KX_BIDI_CLASS_LRO,
    KX_BIDI_CLASS_R,
    KX_BIDI_CLASS_AL,
    KX_BIDI_CLASS_RLE,
    KX_BIDI_CLASS_RLO,
    KX_BIDI_CLASS_PDF,
    KX_BIDI_CLASS_EN,
    KX_BIDI_CLASS_ES,
    KX_BIDI_CLASS_ET,
    KX_BIDI_CLASS_AN,
    KX_BIDI_CLASS_CS,
    KX_BIDI_CLASS_NSM,
    KX_BIDI_CLASS_BN,
    KX_BIDI_CLASS_B,
    KX_BIDI_CLASS_S,
    KX_BIDI_CLASS_WS,
    KX_BIDI_CLASS_ON,
    KX_BIDI_CLASS_LRI,
    KX_BIDI_CLASS_RLI,
    KX_BIDI_CLASS_FSI,
    KX_BIDI_CLASS_PDI
} kx_bidi_class;

/** The scripts, under their Unicode names. The numbers are part of the interface. */
typedef enum kx_script {
    KX_SCRIPT_COMMON = 0,
    KX_SCRIPT_LATIN,
    KX_SCRIPT_GREEK,
    KX_SCRIPT_CYRILLIC,
    KX_SCRIPT_ARMENIAN,
    KX_SCRIPT_HEBREW,
    KX_SCRIPT_ARABIC,
    KX_SCRIPT_SYRIAC,
    KX_SCRIPT_THAANA,
    KX_SCRIPT_DEVANAGARI,
    KX_SCRIPT_BENGALI = 10,
    KX_SCRIPT_GURMUKHI,
    KX_SCRIPT_GUJARATI,
    KX_SCRIPT_ORIYA,
    KX_SCRIPT_TAMIL,
    KX_SCRIPT_TELUGU,
    KX_SCRIPT_KANNADA,
    KX_SCRIPT_MALAYALAM,
    KX_SCRIPT_SINHALA,
    KX_SCRIPT_THAI,
    KX_SCRIPT_LAO = 20,
    KX_SCRIPT_TIBETAN,
    KX_SCRIPT_MYANMAR,
    KX_SCRIPT_GEORGIAN,
    KX_SCRIPT_HANGUL,
    KX_SCRIPT_ETHIOPIC,
    KX_SCRIPT_CHEROKEE,
    KX_SCRIPT_CANADIAN_ABORIGINAL,
    KX_SCRIPT_OGHAM,
    KX_SCRIPT_RUNIC,
    KX_SCRIPT_KHMER = 30,
    KX_SCRIPT_MONGOLIAN,
    KX_SCRIPT_HIRAGANA,
    KX_SCRIPT_KATAKANA,
    KX_SCRIPT_BOPOMOFO,
    KX_SCRIPT_HAN,
    KX_SCRIPT_YI,
    KX_SCRIPT_OLD_ITALIC,
    KX_SCRIPT_GOTHIC,
    KX_SCRIPT_DESERET,
    KX_SCRIPT_INHERITED = 40,
    KX_SCRIPT_TAGALOG,
    KX_SCRIPT_HANUNOO,
    KX_SCRIPT_BUHID,
    KX_SCRIPT_TAGBANWA,
    KX_SCRIPT_LIMBU,
    KX_SCRIPT_TAI_LE,
    KX_SCRIPT_LINEAR_B,
    KX_SCRIPT_UGARITIC,
    KX_SCRIPT_SHAVIAN,
    KX_SCRIPT_OSMANYA = 50,
    KX_SCRIPT_CYPRIOT,
    KX_SCRIPT_BRAILLE,
    KX_SCRIPT_BUGINESE,
    KX_SCRIPT_COPTIC,
    KX_SCRIPT_NEW_TAI_LUE,
    KX_SCRIPT_GLAGOLITIC,
    KX_SCRIPT_TIFINAGH,
    KX_SCRIPT_SYLOTI_NAGRI,
    KX_SCRIPT_OLD_PERSIAN,
    KX_SCRIPT_KHAROSHTHI = 60,
    KX_SCRIPT_BALINESE,
    KX_SCRIPT_CUNEIFORM,
    KX_SCRIPT_PHOENICIAN,
    KX_SCRIPT_PHAGS_PA,
    KX_SCRIPT_NKO,
    KX_SCRIPT_SUNDANESE,
    KX_SCRIPT_LEPCHA,
    KX_SCRIPT_OL_CHIKI,
    KX_SCRIPT_VAI,
    KX_SCRIPT_SAURASHTRA = 70,
    KX_SCRIPT_KAYAH_LI,
    KX_SCRIPT_REJANG,
    KX_SCRIPT_LYCIAN,
    KX_SCRIPT_CARIAN,
    KX_SCRIPT_LYDIAN,
    KX_SCRIPT_CHAM,
    KX_SCRIPT_TAI_THAM,
    KX_SCRIPT_TAI_VIET,
    KX_SCRIPT_AVESTAN,
    KX_SCRIPT_EGYPTIAN_HIEROGLYPHS = 80,
    KX_SCRIPT_SAMARITAN,
    KX_SCRIPT_LISU,
    KX_SCRIPT_BAMUM,
    KX_SCRIPT_JAVANESE,
    KX_SCRIPT_MEETEI_MAYEK,
    KX_SCRIPT_IMPERIAL_ARAMAIC,
    KX_SCRIPT_OLD_SOUTH_ARABIAN,
    KX_SCRIPT_INSCRIPTIONAL_PARTHIAN,
    KX_SCRIPT_INSCRIPTIONAL_PAHLAVI,
    KX_SCRIPT_OLD_TURKIC = 90,
    KX_SCRIPT_KAITHI,
    KX_SCRIPT_BATAK,
    KX_SCRIPT_BRAHMI,
    KX_SCRIPT_MANDAIC,
    KX_SCRIPT_CHAKMA,
    KX_SCRIPT_MEROITIC_CURSIVE,
    KX_SCRIPT_MEROITIC_HIEROGLYPHS,
    KX_SCRIPT_MIAO,
    KX_SCRIPT_SHARADA,
    KX_SCRIPT_SORA_SOMPENG = 100,
    KX_SCRIPT_TAKRI,
    KX_SCRIPT_UNKNOWN,
    KX_SCRIPT_BASSA_VAH,
    KX_SCRIPT_CAUCASIAN_ALBANIAN,
    KX_SCRIPT_DUPLOYAN,
    KX_SCRIPT_ELBASAN,
    KX_SCRIPT_GRANTHA,
    KX_SCRIPT_KHOJKI,
    KX_SCRIPT_KHUDAWADI,
    KX_SCRIPT_LINEAR_A = 110,
    KX_SCRIPT_MAHAJANI,
    KX_SCRIPT_MANICHAEAN,
    KX_SCRIPT_MENDE_KIKAKUI,
    KX_SCRIPT_MODI,
    KX_SCRIPT_MRO,
    KX_SCRIPT_NABATAEAN,
    KX_SCRIPT_OLD_NORTH_ARABIAN,
    KX_SCRIPT_OLD_PERMIC,
    KX_SCRIPT_PAHAWH_HMONG,
    KX_SCRIPT_PALMYRENE = 120,
    KX_SCRIPT_PAU_CIN_HAU,
    KX_SCRIPT_PSALTER_PAHLAVI,
    KX_SCRIPT_SIDDHAM,
    KX_SCRIPT_TIRHUTA,
    KX_SCRIPT_WARANG_CITI,
    KX_SCRIPT_AHOM,
    KX_SCRIPT_ANATOLIAN_HIEROGLYPHS,
    KX_SCRIPT_HATRAN,
    KX_SCRIPT_MULTANI,
    KX_SCRIPT_OLD_HUNGARIAN = 130,
    KX_SCRIPT_SIGNWRITING,
    KX_SCRIPT_ADLAM,
    KX_SCRIPT_BHAIKSUKI,
    KX_SCRIPT_MARCHEN,
    KX_SCRIPT_NEWA,
    KX_SCRIPT_OSAGE,
    KX_SCRIPT_TANGUT,
    KX_SCRIPT_MASARAM_GONDI,
    KX_SCRIPT_NUSHU,
    KX_SCRIPT_SOYOMBO = 140,
    KX_SCRIPT_ZANABAZAR_SQUARE
} kx_script;

/** The kx_bidi_class of a code point; KX_BIDI_CLASS_ON for one that is not assigned. */
KX_API int kx_unicode_bidi_class(uint32_t code_point);

/** The kx_script of a code point; KX_SCRIPT_UNKNOWN for one that is not assigned. */
KX_API int kx_unicode_script(uint32_t code_point);

/** A flag of kx_bidi_fragment_text: tell white space from other neutrals. Both resolve to the same levels. */
enum { KX_BIDI_CLASSIFY_WHITE_SPACE = 1 };

/** Receives one fragment, which points into the caller's text. Odd levels run from right to left. */
typedef void kx_bidi_fragment_fn(const uint32_t *fragment, size_t length, int level, int script, void *arg);

/**
 * Splits a text into fragments of one embedding level and one script, and reports them in text order.
 * A `*base_direction` that is neither KX_BIDI_LTR nor KX_BIDI_RTL is detected from the text and written back.
 * Isolates count as embeddings and brackets are not paired. Throws when out of memory, and what the callback throws.
 */
KX_API void kx_bidi_fragment_text(kx_context *ctx, const uint32_t *text, size_t length,
                                  kx_bidi_direction *base_direction, kx_bidi_fragment_fn *callback, void *arg,
                                  int flags);

KX_END_C

#endif
