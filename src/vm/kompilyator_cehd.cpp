// The compiler of `cəhd` … `tut` … `nəhayət`: the body under a `Cəhd`
// region whose handler runs the `tut` clauses in order (each a test of the
// error's types, the error's name, the guard, the body), and the `nəhayət`
// block every way out goes through, under a `Tutma` region while the
// handlers run. The clauses are kept in the code for `TutmaYoxla`; the
// outcome that interrupted the body waits in the frame until `NəhayətSon`.
#include "vm/kompilyator_daxili.h"

namespace sirav {

namespace {

Tutma copy_clause(const Tutma& clause) {
    Tutma copy;
    copy.gövdə = clause.gövdə;
    copy.ad = clause.ad;
    copy.mühafizə = clause.mühafizə;
    for (const TypeAnnotation& type : clause.tiplər)
        copy.tiplər.push_back(clone_type_annotation(type));
    return copy;
}

Bölgə try_region(RegionKind::Kind kind, uint32_t start, uint32_t end, uint32_t try_id,
                 uint32_t env_depth, uint32_t iter_depth) {
    Bölgə region;
    region.başla = start;
    region.son = end;
    region.növ.kind = kind;
    region.növ.try_id = try_id;
    region.mühit = env_depth;
    region.iter = iter_depth;
    return region;
}

// One `tut` clause: the test, the error's name, the guard, the body.
bool compile_catch_clause(CompilerState& st, uint32_t try_id, const Tutma& clause,
                          std::vector<uint32_t>& to_finally) {
    auto index = static_cast<uint32_t>(st.code->catch_clauses.size());
    st.code->catch_clauses.push_back(copy_clause(clause));
    Instruction test{Op::TutmaYoxla};
    test.a = try_id;
    test.b = index;
    uint32_t next_clause = emit(st, test);
    std::vector<TextRef> names;
    if (clause.ad) names.push_back(clause.ad);
    COMPILE(scan_declared_names(items_of(clause.gövdə), names));
    open_block_scope(st, names);
    bool opened = st.scopes.back().opened_environment;
    if (clause.ad) {
        emit(st, with_a(Op::XətaObyekti, try_id));
        COMPILE(declare_variable(st, clause.ad, false, Yer{}));
    }
    uint32_t guard_failed = kNone;
    if (clause.mühafizə) {
        guard_failed = compile_condition_jump(st, *clause.mühafizə, false);
        if (guard_failed == kNone) return false;
    }
    emit(st, with_a(Op::CəhdTəmizlə, try_id));
    COMPILE(compile_statements(st, items_of(clause.gövdə)));
    close_block_scope(st);
    to_finally.push_back(emit(st, Op::Atla));
    if (guard_failed != kNone) {
        patch_here(st, guard_failed);
        // The failed guard leaves the clause's environment itself.
        if (opened) emit(st, Op::MühitBağla);
    }
    patch_here(st, next_clause);
    return true;
}

}  // namespace

bool compile_try(CompilerState& st, const Statement::Cəhd& s) {
    uint32_t try_id = st.code->try_count++;
    uint32_t env_depth = st.env_depth;
    uint32_t iter_depth = st.iter_depth;
    bool has_finally = static_cast<bool>(s.nəhayət);
    st.try_finally.push_back(has_finally);

    uint32_t body = st.pc();
    auto body_slots = static_cast<uint32_t>(st.code->slot_names.size());
    COMPILE(compile_block(st, s.gövdə));
    uint32_t body_end = st.pc();
    auto body_slots_end = static_cast<uint32_t>(st.code->slot_names.size());
    std::vector<uint32_t> to_finally;
    emit(st, with_a(Op::CəhdTəmizlə, try_id));
    to_finally.push_back(emit(st, Op::Atla));
    uint32_t handlers = st.pc();
    for (const Tutma& clause : s.tutmalar)
        COMPILE(compile_catch_clause(st, try_id, clause, to_finally));
    to_finally.push_back(emit(st, Op::Atla));
    st.try_finally.pop_back();

    uint32_t finally = st.pc();
    for (uint32_t jump : to_finally)
        patch_jump(st, jump, finally);
    if (has_finally) COMPILE(compile_block(st, s.nəhayət));
    emit(st, with_a(Op::NəhayətSon, try_id));

    Bölgə guarded = try_region(RegionKind::Cəhd, body, body_end, try_id, env_depth, iter_depth);
    guarded.növ.target = handlers;
    guarded.növ.second = finally;
    guarded.növ.has_finally = has_finally;
    guarded.növ.body_slots = body_slots;
    guarded.növ.body_slots_end = body_slots_end;
    st.code->regions.push_back(std::move(guarded));
    if (has_finally) {
        Bölgə caught =
            try_region(RegionKind::Tutma, handlers, finally, try_id, env_depth, iter_depth);
        caught.növ.second = finally;
        st.code->regions.push_back(std::move(caught));
    }
    return true;
}

}  // namespace sirav
