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
