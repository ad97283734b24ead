// The text to show for a caught value: back-end failures already arrive as plain text. With a
// fallback, a value that carries no text of its own shows the fallback instead.
export function errorMessage(error: unknown, fallback?: string): string {
  if (fallback === undefined) return error instanceof Error ? error.message : String(error);
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === 'string' && error.trim() !== '') return error;
  return fallback;
}
