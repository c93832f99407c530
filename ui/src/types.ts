// Records exchanged with the back end, in their wire form (field names as the back end writes
// them). Records received from one command are sent back unchanged in another.

export type RegistrySource = 'HKLM' | 'HKLM-WOW64' | 'HKCU';

export interface SoftwareEntry {
  name: string;
  version: string | null;
  publisher: string | null;
  install_date: string | null;
  uninstall_string: string | null;
  install_location: string | null;
  display_icon: string | null;
  is_system: boolean;
  registry_key: string;
  size_bytes: number | null;
  source: RegistrySource;
}

export interface UninstallResult {
  name: string;
  success: boolean;
  message: string;
  used_silent: boolean;
}

export interface BatchUninstallRequest {
  entries: SoftwareEntry[];
  force_silent: boolean;
}

export interface BatchUninstallResult {
  results: UninstallResult[];
  total: number;
  succeeded: number;
  failed: number;
}

/** The four kinds of leftover, as the back end writes them. */
export type LeftoverCategory = 'file' | 'registry' | 'service' | 'scheduled_task';

/** A program uninstalled through Keldrin, kept for a leftover scan afterwards. */
export interface UninstalledProgram {
  id: string;
  name: string;
  version: string | null;
  publisher: string | null;
  install_location: string | null;
  registry_key: string;
  source: RegistrySource;
  /** ISO 8601, UTC. */
  uninstalled_at: string;
}

export interface LeftoverItem {
  category: LeftoverCategory;
  path: string;
  size_bytes: number | null;
  description: string;
  /** "low", "medium" or "high" from the scanner; the back end reads it back as free text. */
  risk: string;
  /** How sure the scan is that the item is the program's: "high", "medium" or "low". */
  confidence?: string | null;
  /** Why the scan offered it, one sentence each. */
  reasons?: string[] | null;
  /** The program is still registered as installed: the item may be its live data. */
  program_installed?: boolean | null;
}

export interface LeftoverScanResult {
  software_name: string;
  items: LeftoverItem[];
  total_size: number;
}

export interface DeleteRequest {
  items: LeftoverItem[];
}

export interface DeleteResult {
  deleted: number;
  failed: number;
  backups: string[];
  errors: string[];
}

export type StartupSource = 'registry' | 'startup_folder' | 'service';

export interface StartupItem {
  name: string;
  command: string;
  source: StartupSource;
  enabled: boolean;
  /** Where the item lives; handed back unchanged to switch it. */
  location: string;
  /** The program it starts is not there; absent when the command names no full path. */
  program_missing?: boolean | null;
}

export interface ToggleRequest {
  name: string;
  location: string;
  /** The state wanted after the request. */
  enabled: boolean;
}

/** Both lists are sets on the back end: no element twice, no defined order. */
export interface SystemSnapshot {
  files: string[];
  registry_keys: string[];
}

export interface SnapshotDiff {
  added_files: string[];
  added_registry: string[];
}

export interface RestoreResult {
  restored_files: number;
  restored_registry: number;
  errors: string[];
}

/** One monitored installation as the back end keeps it, from its first snapshot on. */
export interface MonitoredInstallation {
  id: string;
  /** The program(s) the installation registered; null while pending or when it registered none. */
  name: string | null;
  /** ISO 8601, UTC. */
  started_at: string;
  /** Null while the second snapshot is still to be taken. */
  finished_at: string | null;
  /** When it was last undone. */
  undone_at: string | null;
  file_count: number;
  folder_count: number;
  registry_count: number;
}

/** What a monitored installation added, as saved when its second snapshot was taken. */
export interface InstallationChanges {
  installation: MonitoredInstallation;
  diff: SnapshotDiff;
  /** The entries of diff.added_files that are folders. */
  folders: string[];
  /** Each added key with the hive it was found in ("HKLM\SOFTWARE\X"). */
  registry: string[];
}
