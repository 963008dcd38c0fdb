// A catalog of AI services shaped like the core's, shared by the helpers' tests.
export const CATALOG = [
  { id: 'openai', name: 'OpenAI (ChatGPT)', kind: 'openai', default_base_url: 'https://api.example/v1', default_model: 'gpt-5-mini', suggested_models: ['gpt-5', 'gpt-5-mini'], needs_key: true },
  { id: 'azure', name: 'Azure OpenAI (Microsoft)', kind: 'azure', default_base_url: '', default_model: '', suggested_models: [], needs_key: true },
  { id: 'ollama', name: 'Ollama (locale)', kind: 'openai', default_base_url: 'http://localhost:11434/v1', default_model: 'llama3.2', suggested_models: ['llama3.2'], needs_key: false },
  { id: 'custom', name: 'Personalizzato (OpenAI-compatibile)', kind: 'openai', default_base_url: '', default_model: '', suggested_models: [], needs_key: false },
  { id: 'groq', name: 'Groq', kind: 'openai', default_base_url: 'https://api.groq.example/openai/v1', default_model: 'llama-3.3-70b-versatile', suggested_models: [], needs_key: true },
];
