// The numbers of symbol dictionaries and text regions, which are Huffman-coded or arithmetically coded.
#pragma once

#include "jbig2/coding/huffman.h"
#include "jbig2/coding/mq.h"

namespace kx::jbig2 {

/// What decodes one kind of number: a table, or the contexts of an integer procedure (T.88, A.2).
struct Field {
    Jbig2CodeTable table;
    std::array<MqContext, 512> contexts{};
};

class NumberReader {
public:
    NumberReader(const Host &host, Bytes data, bool huffman) : host_{host}, data_{data}, huffman_{huffman} {}

    bool huffman() const { return huffman_; }
    BitCursor &bits() { return bits_; }
    Jbig2MqDecoder &mq() { return mq_; }

    /// Whether all that can follow is filler.
    bool exhausted() const { return huffman_ ? bits_.overrun() : mq_.exhausted(); }

    Number read(Field &field) { return huffman_ ? field.table.decode(host_, bits_) : jbig2_int_decode(field); }

    /// For numbers that Huffman-coded data holds as `count` plain bits.
    Number read_short(Field &field, int count) { return huffman_ ? Number::of(bits_.read(count)) : read(field); }

    /// Reads a number that must not be out of band, and reports with one of two messages when there is none.
    Number require(Field &field, const char *if_failed, const char *if_out_of_band)
    {
        return require(read(field), if_failed, if_out_of_band);
    }
    Number require(Number number, const char *if_failed, const char *if_out_of_band) const;

    /// Gets ready for IDs of one length, enough for `symbol_count` symbols.
    bool prepare_symbol_ids(int64_t symbol_count);
    Number read_symbol_id();

    /// In Huffman-coded data, the bytes from the next byte boundary on, which another decoder is about to read.
    Bytes bytes_ahead();

private:
    Number jbig2_int_decode(Field &field);

    const Host &host_;
    Bytes data_;
    bool huffman_;
    BitCursor bits_{data_};
    Jbig2MqDecoder mq_{data_};
    int id_length_ = 0;
    List<MqContext> id_contexts_{host_.heap};
};

} // namespace kx::jbig2
