#include "renaming/undo.hpp"

#include "names/system_text.hpp"
#include "renaming/folder_handle.hpp"
#include "renaming/naming_rule.hpp"
#include "renaming/no_replace_rename.hpp"

namespace kestova {

UndoOutcome undo_renames(const PathPairs& operations, Progress* progress) {
    UndoOutcome outcome;
    ParentFolders new_parents, old_parents;
    ProgressTicker ticker(progress, operations.size());
    for (std::size_t i = 0; i < operations.size(); ++i) {
        if (ticker.stop_before(i)) {
            outcome.cancelled = true;
            for (std::size_t rest = i; rest < operations.size(); ++rest)
                outcome.untouched.push_back(operations.old_path(rest), operations.new_path(rest));
            break;
        }
        const PathPairs::Path old_path = operations.old_path(i), new_path = operations.new_path(i);
        const auto fail = [&](std::string reason) {
            outcome.failed_operations.push_back({new_path.joined(), old_path.joined(), std::move(reason)});
        };
        // The system would see such a path cut short and move another file.
        if (old_path.holds_nul() || new_path.holds_nul()) {
            fail(kNulInNameReason);
            continue;
        }
        const auto from = new_parents.locate(new_path);
        const auto to = old_parents.locate(old_path);
        if (!exists_at(from.dir, from.name)) {  // links followed, as everywhere
            fail("文件不存在");
            continue;
        }
        // The rename refuses a taken old name by itself; only when it fails is
        // the old name tested, to tell that reason from the system's own.
        const std::error_code error = rename_no_replace(from.dir, from.name, to.dir, to.name);
        if (!error) {
            ++outcome.success_count;
        } else if (exists_at(to.dir, to.name)) {
            fail("原始文件已存在");
        } else {
            fail(system_text(error));
        }
    }
    ticker.finish(operations.size() - outcome.untouched.size());
    return outcome;
}

std::string undo_question_text(std::size_t count, const PathPairs& pairs) {
    std::string text =
        "确认要撤销对 " + std::to_string(count) + " 个文件的修改吗？\n\n这将恢复为原始文件名:\n\n";
    for (std::size_t i = 0; i < pairs.size() && i < 3; ++i)
        text +=
            display_text(pairs.new_path(i).name) + "\n  → " + display_text(pairs.old_path(i).name) + "\n\n";
    if (pairs.size() > 3) text += "... 还有 " + std::to_string(pairs.size() - 3) + " 个文件\n\n";
    return text;
}

std::string undo_warning_text(const UndoOutcome& outcome) {
    const auto& failed = outcome.failed_operations;
    std::string text = "成功撤销 " + std::to_string(outcome.success_count) + " 个文件，但 " +
                       std::to_string(failed.size()) + " 个文件撤销失败:\n\n";
    for (std::size_t i = 0; i < failed.size() && i < 5; ++i)
        text += display_text(last_component(failed[i].new_path)) + ": " + failed[i].reason + "\n";
    if (failed.size() > 5) text += "... 还有 " + std::to_string(failed.size() - 5) + " 个文件\n";
    return text;
}

std::string undo_status_text(const UndoOutcome& outcome) {
    if (outcome.cancelled)
        return "已取消撤销: 已恢复 " + std::to_string(outcome.success_count) + " 个文件，" +
               std::to_string(outcome.untouched.size()) + " 个文件未处理";
    if (outcome.failed_operations.empty())
        return "✓ 成功撤销 " + std::to_string(outcome.success_count) + " 个文件";
    return "撤销完成: " + std::to_string(outcome.success_count) + " 成功, " +
           std::to_string(outcome.failed_operations.size()) + " 失败";
}

}  // namespace kestova
