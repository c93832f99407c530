// Every back-end command with its named arguments and its result, as the dispatcher takes and
// answers them. Argument keys are lower camel case; a record passed whole travels under `req` with
// its own wire field names inside. Adding a command is one row here.
import type {
  BatchUninstallRequest,
  BatchUninstallResult,
  DeleteRequest,
  DeleteResult,
  InstallationChanges,
  LeftoverItem,
  LeftoverScanResult,
  MonitoredInstallation,
  RestoreResult,
  SnapshotDiff,
  SoftwareEntry,
  StartupItem,
  SystemSnapshot,
  ToggleRequest,
  UninstalledProgram,
  UninstallResult,
} from './types';

/** A command that takes no arguments (the page sends an empty object). */
export type NoArgs = Record<string, never>;

export interface Commands {
  scan_software: { args: NoArgs; result: SoftwareEntry[] };
  /** The same list at once, every size_bytes null. */
  list_software: { args: NoArgs; result: SoftwareEntry[] };
  /** The size of each install location, in order, as scan_software measures it. */
  measure_sizes: { args: { locations: string[] }; result: number[] };
  uninstall_software: { args: { entry: SoftwareEntry; forceSilent: boolean }; result: UninstallResult };
  batch_uninstall: { args: { req: BatchUninstallRequest }; result: BatchUninstallResult };
  scan_leftovers: { args: { entry: SoftwareEntry }; result: LeftoverScanResult };
  delete_leftovers: { args: { req: DeleteRequest }; result: DeleteResult };
  /** Imports one of the registry backups a deletion wrote. */
  restore_registry_backup: { args: { path: string }; result: null };
  /** The programs uninstalled through Keldrin, newest first. */
  list_uninstalled: { args: NoArgs; result: UninstalledProgram[] };
  forget_uninstalled: { args: { id: string }; result: null };
  deep_scan_orphans: { args: NoArgs; result: LeftoverItem[] };
  scan_startup: { args: NoArgs; result: StartupItem[] };
  toggle_startup: { args: { req: ToggleRequest }; result: null };
  monitor_take_snapshot: { args: NoArgs; result: SystemSnapshot };
  monitor_compute_diff: { args: { before: SystemSnapshot; after: SystemSnapshot }; result: SnapshotDiff };
  monitor_restore: { args: { diff: SnapshotDiff }; result: RestoreResult };
  /** Takes and saves the snapshot before an installation. */
  monitor_begin: { args: NoArgs; result: MonitoredInstallation };
  /** Takes the snapshot after it, compares and saves the changes. */
  monitor_finish: { args: { id: string }; result: InstallationChanges };
  /** Every saved installation, newest first. */
  monitor_installations: { args: NoArgs; result: MonitoredInstallation[] };
  monitor_installation: { args: { id: string }; result: InstallationChanges };
  monitor_undo: { args: { id: string }; result: RestoreResult };
  monitor_forget: { args: { id: string }; result: null };
  get_icon_base64: { args: { iconPath: string }; result: string | null };
  /** The icon an executable's icon reference names, as a .ico file in Base64. */
  get_program_icon: { args: { iconPath: string }; result: string | null };
  /** One line: "v" + version + "\n" + notes, null when up to date, or "检查更新失败: ..." */
  vantro_check_update: { args: NoArgs; result: string | null };
}

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]['args'];
export type CommandResult<C extends CommandName> = Commands[C]['result'];

/** The rest parameters of a call: none for a command without arguments, else its object. */
export type ArgsParam<C extends CommandName> = CommandArgs<C> extends NoArgs ? [] : [args: CommandArgs<C>];
