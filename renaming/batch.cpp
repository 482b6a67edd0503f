#include "renaming/batch.hpp"

#include <algorithm>
#include <optional>

#include "names/system_text.hpp"
#include "renaming/folder_handle.hpp"
#include "renaming/name_rules.hpp"
#include "renaming/naming_rule.hpp"
#include "renaming/new_name_check.hpp"
#include "renaming/no_replace_rename.hpp"

namespace kestova {

BatchResult rename_batch(const PreviewPlan& plan, Progress* progress, const NameFilter& own_names,
                         const LinkWay& link_way, const std::vector<std::size_t>& not_files,
                         const UnguardedQuestion& go_on_unguarded) {
    const NativeString& folder = plan.folder_path;
    const NativeString& prefix = plan.prefix;
    const NativeString& connector = plan.connector;
    const FolderHandle handle(folder);
    const bool unusable_folder = holds_nul(folder);
    const NameRules rules = name_rules_of(folder);
    BatchResult result;
    // Room for every pair, so the record is never moved while it grows.
    std::size_t name_bytes = 0;
    for (const NativeView name : plan.files) name_bytes += 2 * name.size() + prefix.size() + connector.size();
    result.rename_operations.reserve(plan.files.size(), name_bytes);
    NativeString name, renamed, old_scratch, new_scratch, old_path, new_path;
    ProgressTicker ticker(progress, plan.files.size());
    auto next_not_file = not_files.begin();
    // Asked once: the answer holds for the rest of the batch.
    std::optional<bool> unguarded_ok;
    const BeforeUnguarded before_unguarded = [&] {
        if (!unguarded_ok) unguarded_ok = !go_on_unguarded || go_on_unguarded();
        return *unguarded_ok;
    };
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        if (ticker.stop_before(i)) {
            result.cancelled = true;
            result.untouched = plan.files.size() - i;
            break;
        }
        name.assign(plan.files[i]);
        // The rename itself tells whether the file is still there; only when it
        // fails is the name tested, to give the reason. Every planned name was
        // tested with links followed just before the confirmation, so a link
        // renamed here pointed somewhere then.
        new_name_into(prefix, connector, name, renamed);
        const char* refusal = unusable_folder ? kNulInNameReason : new_name_refusal(renamed, own_names);
        // Windows' long path form would take a device's name as a file's,
        // which then no other program can open.
        if (!refusal && rules.device_names && is_device_name(renamed)) refusal = kDeviceNameReason;
        while (next_not_file != not_files.end() && *next_not_file < i) ++next_not_file;
        if (!refusal && next_not_file != not_files.end() && *next_not_file == i) refusal = kNotAFileReason;
        if (refusal) {
            result.failed_files.push_back({name, refusal, renamed});
            continue;
        }
        const std::error_code error = rename_no_replace(
            handle.dir(), handle.resolve(name, old_scratch), handle.dir(),
            handle.resolve(renamed, new_scratch),
            link_way ? BeforeLink([&link_way, i] { link_way(i); }) : BeforeLink(), before_unguarded);
        if (error) {
            if (link_way) link_way(kNoLinkWay);
            if (error == std::errc::operation_canceled && unguarded_ok == false) {
                result.cancelled = true;
                result.untouched = plan.files.size() - i;
                break;
            }
            // A drive that went away fails every file that is left: they stay
            // as they are, and the box says so once.
            if (drive_error(error) || handle.gone()) {
                result.drive_gone = true;
                result.untouched = plan.files.size() - i;
                break;
            }
            // The system's own reason can be untrue where the drive refuses a
            // name ("no such file" on exFAT through FUSE): the drive's rule says why.
            std::string reason = "文件不存在";
            if (entry_at_now(handle.dir(), handle.resolve(name, old_scratch))) {
                reason = file_system_refusal(renamed, rules);
                if (reason.empty()) reason = system_text(error);
            } else if (error != std::errc::no_such_file_or_directory &&
                       !entry_at_now(handle.dir(), handle.resolve(renamed, new_scratch))) {
                // Neither name is left: the driver lost the file on its way. The next would go the same way.
                result.failed_files.push_back({name, kLostFileReason, renamed});
                result.file_lost = true;
                result.untouched = plan.files.size() - i - 1;
                break;
            }
            result.failed_files.push_back({name, std::move(reason), renamed});
            continue;
        }
        join_path_into(folder, name, old_path);
        join_path_into(folder, renamed, new_path);
        result.rename_operations.push_back(old_path, new_path);
    }
    ticker.finish(plan.files.size() - result.untouched);
    return result;
}

void PlannedPairs::at(std::size_t i, NativeString& old_path, NativeString& new_path) {
    const NativeView name = plan_.files[i];
    new_name_into(plan_.prefix, plan_.connector, name, renamed_);
    join_path_into(plan_.folder_path, name, old_path);
    join_path_into(plan_.folder_path, renamed_, new_path);
}

std::string moved_question_text(std::size_t missing_count) {
    return "有 " + std::to_string(missing_count) +
           " 个文件不存在，可能已被移动或删除。\n\n是否重新生成预览？";
}

std::string confirm_question_text(const PreviewPlan& plan, PreviewAge age) {
    const std::string folder = display_text(plan.folder_path);
    const std::string format = display_text(plan.prefix + plan.connector) + "原文件名";
    std::string text;
    if (age == PreviewAge::other_folder)
        text = "预览已过期：将重命名预览时的文件夹 " + folder + "，而不是现在输入的文件夹\n";
    else if (age == PreviewAge::other_format)
        text = "预览已过期：将使用预览时的格式 " + format + "，而不是现在输入的\n";
    else if (age == PreviewAge::other_choice)
        text = std::string("预览已过期：将重命名预览时列出的文件（") +
               (plan.include_hidden ? "包括" : "不包括") + "隐藏文件），而不是按现在的选择\n";
    return text + "确认要将 " + std::to_string(plan.files.size()) + " 个文件重命名吗？\n文件夹: " + folder +
           "\n\n格式: " + format;
}

std::string batch_status_text(const BatchResult& result) {
    if (result.drive_gone)
        return "重命名中断: 文件夹已无法访问，成功重命名 " + std::to_string(result.success_count()) +
               " 个文件，" + std::to_string(result.untouched) + " 个文件未处理";
    if (result.file_lost)
        return "重命名已停止: 成功重命名 " + std::to_string(result.success_count()) + " 个文件，" +
               std::to_string(result.failed_files.size()) + " 个失败，" + std::to_string(result.untouched) +
               " 个文件未处理";
    if (result.cancelled)
        return "已取消: 成功重命名 " + std::to_string(result.success_count()) + " 个文件，" +
               std::to_string(result.untouched) + " 个文件未处理";
    if (result.failed_files.empty())
        return "✓ 成功重命名 " + std::to_string(result.success_count()) + " 个文件";
    return "重命名完成: " + std::to_string(result.success_count()) + " 成功, " +
           std::to_string(result.failed_files.size()) + " 失败";
}

namespace {

std::string failed_lines(const std::vector<FailedFile>& failed_files) {
    std::string text;
    for (const FailedFile& failed : failed_files)
        text +=
            display_text(failed.name) + " → " + display_text(failed.renamed) + ": " + failed.reason + "\n";
    return text;
}

// Every file of the batch failed, each for the same reason.
bool all_failed_alike(const BatchResult& result) {
    if (result.success_count() > 0 || result.untouched > 0 || result.failed_files.empty()) return false;
    const std::string& first = result.failed_files.front().reason;
    return std::all_of(result.failed_files.begin(), result.failed_files.end(),
                       [&first](const FailedFile& f) { return f.reason == first; });
}

}  // namespace

std::string batch_failure_title(const BatchResult& result) {
    if (result.drive_gone) return "重命名中断";
    return all_failed_alike(result) ? "文件重命名失败" : "部分文件重命名失败";
}

std::string batch_failure_text(const BatchResult& result) {
    if (all_failed_alike(result))
        return "全部 " + std::to_string(result.failed_files.size()) +
               " 个文件重命名失败: " + result.failed_files.front().reason;
    std::string text = "成功重命名 " + std::to_string(result.success_count()) + " 个文件，失败 " +
                       std::to_string(result.failed_files.size()) + " 个文件:\n\n" +
                       failed_lines(result.failed_files);
    if (result.file_lost)
        text += "\n为保护其余文件，重命名已停止: " + std::to_string(result.untouched) +
                " 个文件未处理，仍是原来的名字。\n";
    return text;
}

std::string batch_drive_gone_text(const BatchResult& result, const NativeString& folder) {
    std::string text = "文件夹 " + display_text(folder) +
                       " 在重命名过程中无法再访问（例如存储卡或U盘被拔出），重命名已停止。\n\n已重命名 " +
                       std::to_string(result.success_count()) + " 个文件，可以撤销；" +
                       std::to_string(result.untouched) + " 个文件未处理，仍是原来的名字。\n";
    if (!result.failed_files.empty())
        text += "\n另有 " + std::to_string(result.failed_files.size()) + " 个文件重命名失败:\n\n" +
                failed_lines(result.failed_files);
    return text;
}

}  // namespace kestova
