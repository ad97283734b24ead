// Run records as the run commands reply with them.

export interface RunRow {
  id: number;
  created_at: string;
  updated_at: string;
  project_id: number | null;
  thread_id: number | null;
  session_id: number | null;
  mode: string;
  provider: string | null;
  model: string | null;
  status: string;
  title: string | null;
  request_json: string | null;
  context_pack: string | null;
  retrieval_json: string | null;
  output_text: string | null;
  output_json: string | null;
  error_text: string | null;
  duration_ms: number | null;
  tokens_in: number | null;
  tokens_out: number | null;
}

export interface RunSourceRow {
  run_id: number;
  message_id: number;
  score: number | null;
  rank: number | null;
  thread_id: number;
  project_id: number;
  project_name: string;
  thread_title: string;
  created_at: string;
}
