// From the parse tree of a pattern to its instructions.
#include "script/core/value.h"
#include "script/regex/pattern_tree.h"

using Node = scr_regex_node;

namespace {

class Emitter {
public:
    Emitter(scr_allocator &memory, const scr_regex_tree &tree, scr_regex &program)
        : memory_(memory), tree_(tree), program_(program)
    {
    }

    // The pattern is tried at each position in turn, as if it began with [^]*?.
    void emit_program(int root)
    {
        // Spans from capture_count upward are handed out by loop_body for its own bookkeeping;
        // scr_regex_match never reports them.
        program_.span_count = program_.capture_count;
        const int search = scr_regex_emit_inst(SCR_RI_SPLIT);
        scr_regex_emit_inst(SCR_RI_ANY_NL);
        scr_regex_emit_inst(SCR_RI_JUMP, 0, search);
        // The search loop takes addresses 0 to 2 and the pattern starts at 3. The split prefers 3
        // and falls back to 1, which skips one character and jumps back to 0. ANY_NL fails at the
        // end of the text, which ends the search.
        aim_split(search, search + 1, here(), true);
        capture(0, tree_[root]);
        scr_regex_emit_inst(SCR_RI_MATCH);
    }

private:
    int here() const { return program_.code.size(); }

    int scr_regex_emit_inst(scr_regex_opcode opcode, int operand = 0, int target = 0)
    {
        program_.code.push(memory_, {opcode, operand, target});
        return here() - 1;
    }

    // The matcher goes to a split's target first and keeps its operand as the fallback. Greedy
    // code therefore puts the body in target, and lazy code puts the exit there.
    void aim_split(int split, int body, int exit, bool lazy)
    {
        program_.code[split].target = lazy ? exit : body;
        program_.code[split].operand = lazy ? body : exit;
    }

    // Instructions whose target is not known yet are chained through that field.
    template <class Aim>
    void resolve_chain(int newest, Aim aim)
    {
        // The exchange reads the link to the next older instruction before aim overwrites that
        // same field with the real address.
        while (newest != Node::none)
            aim(std::exchange(newest, program_.code[newest].target));
    }

    void land_chain(int newest)
    {
        resolve_chain(newest, [this](int jump) { program_.code[jump].target = here(); });
    }

    // Recurses over the tree and appends code in matching order. Instructions are referred to by
    // index, never by pointer, because the list may move as it grows.
    void scr_regex_emit(const Node &node)
    {
        switch (node.kind) {
        case SCR_RN_CAT:
            for (int child = node.child; child != Node::none; child = tree_[child].sibling)
                scr_regex_emit(tree_[child]);
            return;
        case SCR_RN_ALT:
            return alternation(node);
        case SCR_RN_REPEAT:
            return node.maximum == SCR_REGEX_UNBOUNDED ? unbounded_repetition(node) : bounded_repetition(node);
        case SCR_RN_GROUP:
            return capture(node.value, tree_[node.child]);
        case SCR_RN_LOOKAHEAD:
            return lookahead(node);
        case SCR_RN_LEAF:
            return leaf(node);
        }
    }

    void leaf(const Node &node)
    {
        // The pattern's character is folded once here, so the matcher only has to fold the
        // character from the text.
        const bool folded = node.opcode == SCR_RI_CHAR && (program_.flags & SCR_REGEX_ICASE);
        scr_regex_emit_inst(node.opcode, folded ? scr_regex_canon(static_cast<char16_t>(node.value)) : node.value);
    }

    // Number 0 is the whole match. A group inside a repetition is emitted once per copy, and all
    // copies save to the same span.
    void capture(int number, const Node &body)
    {
        scr_regex_emit_inst(SCR_RI_SAVE_START, number);
        scr_regex_emit(body);
        scr_regex_emit_inst(SCR_RI_SAVE_END, number);
    }

    void lookahead(const Node &node)
    {
        // The body follows directly and ends in its own MATCH, which stops the nested run. The
        // target, set by land_chain, is where the outer match goes on.
        const int test = scr_regex_emit_inst(node.opcode, 0, Node::none);
        scr_regex_emit(tree_[node.child]);
        scr_regex_emit_inst(SCR_RI_MATCH);
        land_chain(test);
    }

    void alternation(const Node &node)
    {
        int exits = Node::none;
        const Node *branch = &tree_[node.child];
        for (; branch->sibling != Node::none; branch = &tree_[branch->sibling]) {
            const int split = scr_regex_emit_inst(SCR_RI_SPLIT);
            scr_regex_emit(*branch);
            // Each branch but the last ends in a jump past the alternation, chained until that
            // address is known. For a|b, counted from 0: split to 1 or else 3, a, jump to 4, b.
            exits = scr_regex_emit_inst(SCR_RI_JUMP, 0, exits);
            aim_split(split, split + 1, here(), false);
        }
        scr_regex_emit(*branch);
        land_chain(exits);
    }

    void round(const Node &repetition, const Node &operand)
    {
        // Groups inside the operand forget their captures before each round, as ECMAScript
        // demands: (?:(a)|b)* on "ab" leaves group 1 unset. The range excludes end_group.
        if (repetition.end_group > repetition.first_group)
            scr_regex_emit_inst(SCR_RI_CLEAR_SPANS, repetition.first_group, repetition.end_group);
        scr_regex_emit(operand);
    }

    void copies(const Node &repetition, const Node &operand, int count)
    {
        for (int i = 0; i < count; ++i)
            round(repetition, operand);
    }

    // Declining one optional copy declines all later ones, or a failing match would try every subset of them.
    void bounded_repetition(const Node &node)
    {
        const Node &operand = tree_[node.child];
        // The required rounds come first, without splits. For x{2,4} that is x x, then split x
        // split x, where both splits exit to the same end.
        copies(node, operand, node.value);
        int splits = Node::none;
        for (int i = node.value; i < node.maximum; ++i) {
            // The target holds the chain link for now. The exit is the end of the last copy, which
            // is not known until all are emitted.
            splits = scr_regex_emit_inst(SCR_RI_SPLIT, 0, splits);
            round(node, operand);
        }
        resolve_chain(splits, [&](int split) { aim_split(split, split + 1, here(), node.lazy); });
    }

    void unbounded_repetition(const Node &node)
    {
        const Node &operand = tree_[node.child];
        // The loop body itself serves as the last required round, so x{3,} gets two copies before
        // it. With a minimum of 0 the count is -1 and nothing is emitted.
        copies(node, operand, node.value - 1);
        // Only a minimum of 0 needs a way round the first pass. Then a* becomes: split to 1 or
        // else 3, a, split to 1 or else 3.
        const int skip = node.value == 0 ? scr_regex_emit_inst(SCR_RI_SPLIT) : Node::none;
        const int body = here();
        const int early_exit = loop_body(node, operand);
        const int again = scr_regex_emit_inst(SCR_RI_SPLIT);

        aim_split(again, body, here(), node.lazy);
        if (skip != Node::none)
            aim_split(skip, body, here(), node.lazy);
        // The early exit must land behind the closing split, or an empty round would be offered
        // another one.
        land_chain(early_exit);
    }

    // Returns the jump that ends the loop after a round that consumed nothing, if there can be such a round.
    int loop_body(const Node &repetition, const Node &operand)
    {
        if (!operand.may_be_empty) {
            round(repetition, operand);
            return Node::none;
        }
        // An extra span records where the round began. Each emitted loop takes its own, so nested
        // loops do not overwrite each other's start.
        const int start = program_.span_count++;
        scr_regex_emit_inst(SCR_RI_SAVE_START, start);
        round(repetition, operand);
        return scr_regex_emit_inst(SCR_RI_JUMP_IF_EMPTY, start, Node::none);
    }

    scr_allocator &memory_;
    const scr_regex_tree &tree_;
    scr_regex &program_;
};

} // namespace

scr_regex *scr_regex_compile(scr_allocator &memory, const char *pattern, int flags, const char *&error)
{
    scr_regex *program = nullptr;
    // Updated before each stage, so that the handler for scr_exception can tell which allocation
    // failed.
    const char *if_out_of_memory = "cannot allocate regular expression";
    try {
        program = memory.create<scr_regex>();
        program->flags = flags;

        if_out_of_memory = "cannot allocate regular expression parse list";
        scr_regex_tree tree{memory};
        const int root = scr_regex_parse(pattern, *program, tree);

        if_out_of_memory = "cannot allocate regular expression instruction list";
        Emitter{memory, tree, *program}.emit_program(root);
        return program;
    } catch (const scr_regex_error &failure) {
        error = failure.message;
    } catch (const scr_exception &) {
        error = if_out_of_memory;
    }
    // Also reached when creating the program failed, with a null pointer. A partly emitted
    // instruction list is released along with the program.
    scr_regex_drop(memory, program);
    return nullptr;
}

scr_regex *scr_regex_keep(scr_regex *program)
{
    ++program->references;
    return program;
}

// Each scr_regex_keep needs a matching drop. The instruction list is a separate block and has to
// go before the record that points to it.
void scr_regex_drop(scr_allocator &memory, scr_regex *program)
{
    if (!program || --program->references > 0)
        return;
    program->code.release(memory);
    memory.free(program);
}
