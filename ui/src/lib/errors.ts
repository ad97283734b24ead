// The text to show for a caught value: back-end failures already arrive as plain text.
export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}
