#include "renaming/undo.hpp"

#include <algorithm>

#include "names/system_text.hpp"
#include "renaming/folder_handle.hpp"
#include "renaming/naming_rule.hpp"
#include "renaming/no_replace_rename.hpp"

namespace kestova {

UndoOutcome undo_renames(const PathPairs& operations, Progress* progress) {
    UndoOutcome outcome;
    ParentFolders new_parents, old_parents;
    std::vector<std::size_t> kept;  // from the last pair backwards
    ProgressTicker ticker(progress, operations.size());
    std::size_t i = operations.size();
    for (std::size_t done = 0; i > 0; ++done) {
        if (ticker.stop_before(done)) {
            outcome.cancelled = true;
            outcome.untouched = i;
            break;
        }
        --i;
        const PathPairs::Path old_path = operations.old_path(i), new_path = operations.new_path(i);
        const auto fail = [&](std::string reason, bool may_pass) {
            outcome.failed_operations.push_back({new_path.joined(), old_path.joined(), std::move(reason)});
            if (may_pass) kept.push_back(i);
        };
        // The system would see such a path cut short and move another file.
        if (old_path.holds_nul() || new_path.holds_nul()) {
            fail(kNulInNameReason, false);
            continue;
        }
        const auto from = new_parents.locate(new_path);
        const auto to = old_parents.locate(old_path);
        // A drive that went away fails every pair that is left, for a reason
        // that passes when it is back: they all stay, and nothing more is tried.
        const auto stop_if_gone = [&](const std::error_code& error) {
            if (!drive_error(error) && !new_parents.went_away() && !old_parents.went_away()) return false;
            outcome.drive_gone = true;
            outcome.untouched = i + 1;
            return true;
        };
        if (const std::error_code missing = look_up(from.dir, from.name)) {
            if (stop_if_gone(missing)) break;
            // A folder that cannot be reached may come back; a file gone from its folder does not.
            fail("文件不存在", !new_parents.reachable());
            continue;
        }
        // The rename refuses a taken old name by itself; only when it fails is
        // the old name tested, to tell that reason from the system's own.
        const std::error_code error = rename_no_replace(from.dir, from.name, to.dir, to.name);
        if (!error) {
            ++outcome.success_count;
        } else if (stop_if_gone(error)) {
            break;
        } else if (entry_at(to.dir, to.name)) {
            fail("原始文件已存在", true);
        } else {
            fail(system_text(error), true);
        }
    }
    ticker.finish(operations.size() - outcome.untouched);
    std::reverse(outcome.failed_operations.begin(), outcome.failed_operations.end());
    for (std::size_t rest = 0; rest < outcome.untouched; ++rest)
        outcome.left.push_back(operations.old_path(rest), operations.new_path(rest));
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        outcome.left.push_back(operations.old_path(*it), operations.new_path(*it));
    return outcome;
}

namespace {

// Some pair's new name (and, when asked, old name) is there; a link counts as itself.
bool holds_names(const PathPairs& pairs, bool old_names_too) {
    ParentFolders parents;
    const auto there = [&parents](const PathPairs::Path& path) {
        if (path.holds_nul()) return false;
        const auto at = parents.locate(path);
        return entry_at(at.dir, at.name);
    };
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (there(pairs.new_path(i)) || (old_names_too && there(pairs.old_path(i)))) return true;
    return pairs.empty();
}

}  // namespace

bool holds_a_name(const PathPairs& pairs) { return holds_names(pairs, true); }

bool holds_a_new_name(const PathPairs& pairs) { return holds_names(pairs, false); }

std::string undo_question_text(std::size_t count, const PathPairs& pairs, NativeView folder) {
    std::string text = "确认要撤销对 " + std::to_string(count) +
                       " 个文件的修改吗？\n文件夹: " + display_text(folder) + "\n\n这将恢复为原始文件名:\n\n";
    for (std::size_t i = 0; i < pairs.size() && i < 3; ++i)
        text +=
            display_text(pairs.new_path(i).name) + "\n  → " + display_text(pairs.old_path(i).name) + "\n\n";
    if (pairs.size() > 3) text += "... 还有 " + std::to_string(pairs.size() - 3) + " 个文件\n\n";
    return text;
}

namespace {

// The first five failed pairs, a line each, and a count of the rest.
std::string failed_lines(const std::vector<FailedUndo>& failed) {
    std::string text;
    for (std::size_t i = 0; i < failed.size() && i < 5; ++i)
        text += display_text(last_component(failed[i].new_path)) + ": " + failed[i].reason + "\n";
    if (failed.size() > 5) text += "... 还有 " + std::to_string(failed.size() - 5) + " 个文件\n";
    return text;
}

}  // namespace

std::string undo_warning_text(const UndoOutcome& outcome) {
    const auto& failed = outcome.failed_operations;
    return "成功撤销 " + std::to_string(outcome.success_count) + " 个文件，但 " +
           std::to_string(failed.size()) + " 个文件撤销失败:\n\n" + failed_lines(failed);
}

std::string undo_drive_gone_text(const UndoOutcome& outcome, const NativeString& folder) {
    std::string text = "文件夹 " + display_text(folder) +
                       " 在撤销过程中无法再访问（例如存储卡或U盘被拔出），撤销已停止。\n\n已恢复 " +
                       std::to_string(outcome.success_count) + " 个文件；其余 " +
                       std::to_string(outcome.left.size()) +
                       " 个文件的撤销记录已保留，连接后可以再次撤销。\n";
    if (!outcome.failed_operations.empty())
        text += "\n另有 " + std::to_string(outcome.failed_operations.size()) + " 个文件撤销失败:\n\n" +
                failed_lines(outcome.failed_operations);
    return text;
}

std::string undo_status_text(const UndoOutcome& outcome) {
    if (outcome.drive_gone)
        return "撤销中断: 文件夹已无法访问，已恢复 " + std::to_string(outcome.success_count) + " 个文件，" +
               std::to_string(outcome.left.size()) + " 个文件仍可撤销";
    if (outcome.cancelled)
        return "已取消撤销: 已恢复 " + std::to_string(outcome.success_count) + " 个文件，" +
               std::to_string(outcome.untouched) + " 个文件未处理";
    if (outcome.failed_operations.empty())
        return "✓ 成功撤销 " + std::to_string(outcome.success_count) + " 个文件";
    return "撤销完成: " + std::to_string(outcome.success_count) + " 成功, " +
           std::to_string(outcome.failed_operations.size()) + " 失败";
}

}  // namespace kestova
