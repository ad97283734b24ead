// The desktop's native file chooser, through the shell's dialog command.
import { invokeCommand } from './invoke';

export interface FileDialogFilter {
  name: string;
  extensions: string[];
}

export interface FileDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: FileDialogFilter[];
  title?: string;
  defaultPath?: string;
}

// Nothing when the user cancels, one path, or a list when several were allowed.
export function openFileDialog(options: FileDialogOptions): Promise<string | string[] | null> {
  return invokeCommand<string | string[] | null>('plugin:dialog|open', { options: Object.freeze({ ...options }) });
}
