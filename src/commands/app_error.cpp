/*
 * Builds an error's message from a fixed prefix chosen by its kind, followed by its detail text;
 * kOther has no prefix, so its detail is the whole message.
 */
#include "commands/app_error.h"

namespace keldrin {

std::string AppError::message() const {
  const char* prefix = "";
  switch (kind_) {
    case Kind::kRegistryRead:
      prefix = "注册表读取失败: ";
      break;
    case Kind::kFileOperation:
      prefix = "文件操作失败: ";
      break;
    case Kind::kProcessOperation:
      prefix = "进程操作失败: ";
      break;
    case Kind::kUninstallerNotFound:
      prefix = "卸载程序不存在: ";
      break;
    case Kind::kProtectedComponent:
      prefix = "保护名单中的组件不可删除: ";
      break;
    case Kind::kSerialization:
      prefix = "序列化错误: ";
      break;
    case Kind::kIo:
      prefix = "IO 错误: ";
      break;
    case Kind::kOther:
      break;
  }
  return prefix + detail_;
}

}  // namespace keldrin
